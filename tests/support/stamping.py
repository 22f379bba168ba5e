"""A stamping run as the window's button starts one: process_pdf with the
fields' texts, telling its outcome on a page that keeps the notices'
titles."""

import pdf_module

from support.doubles import NoticePage

SIZES = ("10", "10", "20", "20")  # x, y, width, height in millimetres


def run(pdf, image, folder, pages="1", every="", sizes=SIZES, page=None):
    """process_pdf on `pdf`, writing into `folder` (None: the empty field);
    returns the page, a NoticePage unless one is given, whose `notices` are
    the run's outcome."""
    page = page or NoticePage()
    result = pdf_module.process_pdf(pdf, image, str(folder) if folder is not None else "", *sizes, pages, every,
                                    page)
    assert result is None
    return page


def run_request(request, page=None):
    """The run with the inputs that the window's state hands it (a Request)."""
    return run(request.pdf, request.image, request.folder, request.pages, request.every,
               (request.x, request.y, request.width, request.height), page)
