"""The desktop window around pdf_module: a form, a live preview of where the
stamp lands, the pages announced before the run, and every outcome on
screen. Start it with `pdf-stamp` once installed (`make app` from the checkout)."""
