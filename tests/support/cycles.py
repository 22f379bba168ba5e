"""Source for a fresh interpreter: the cycles through the handlers that
re-enter the module on every refresh, as the stack tests and
bench/stacks.py run them."""

# It expects the modules functools and types, `impl` (the module or
# its plain-Python twin, looked up at each call) and `pdf`, a PDF's path.
RUNAWAY_CYCLES = """
impl.ft = types.SimpleNamespace(AlertDialog=lambda **k: None, Text=lambda v: v)

class Page:
    dialog = None
    def open(self, d): pass
    def update(self): impl.show_dialog(self, "again")  # re-enters on every refresh

def method_cycle():
    impl.show_dialog(Page(), "first")

def partial_cycle():
    ev, f = types.SimpleNamespace(path=None), types.SimpleNamespace(value="")
    f.update = functools.partial(impl.select_directory, ev, f)
    impl.select_directory(ev, f)

class NoticePage(Page):
    def update(self): notice_cycle()  # the numbers notice runs the next stamping run

def notice_cycle():
    impl.process_pdf(pdf, "stamp.png", "", "abc", "1", "1", "1", "1", "", NoticePage())
"""
