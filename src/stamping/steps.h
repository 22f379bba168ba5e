// The steps of a stamping run that any stamping function can take: open
// the document, convert the geometry, gather the pages, stamp one page,
// name the output, save and report. Each helper reports which of its own
// steps failed, with the exception set; the body that calls it maps that
// step to its own line and adds its traceback entry. The notices are told
// through the module-level show_dialog.
#pragma once

#include <Python.h>

#include "frame/ops.h"
#include "frame/ref.h"
#include "frame/step_lines.h"
#include "frame/traceback.h"

namespace pdfm::stamping {

// show_dialog(page, text), looked up at this moment; false on failure.
bool notify(PyObject* page, PyObject* text) noexcept;

// A user error told on the page: the run then returns None. A notice that
// fails leaves the run at `line`.
template <typename Tag>
PyObject* tell(const DefOf<Tag>& def, PyObject* page, PyObject* text, LineOf<Tag> line) noexcept {
    if (!notify(page, text)) return fail(def, line);
    Py_RETURN_NONE;
}

// One of a run's handlers, for the failure of the step at `step`: an
// exception of class `caught`, which carries the run's entry at the step,
// is handled while the notice that text(e) makes is shown, and the run
// returns None; any other leaves the run.
template <typename Tag, typename Text>
PyObject* notice_of_failure(const DefOf<Tag>& def, LineOf<Tag> step, PyObject* caught, PyObject* page,
                            LineOf<Tag> notice_line, Text text) noexcept {
    if (!PyErr_ExceptionMatches(caught)) return fail(def, step);
    Ref e = catch_at(def, step);
    Handling handling(e.get());
    Ref notice = text(e.get());
    if (!notice || !notify(page, notice.get())) return fail(def, notice_line);
    Py_RETURN_NONE;
}

// `first or second`, truth-tested as a run's conditions are: -1 on failure.
int either(PyObject* first, PyObject* second) noexcept;

// `first and second`.
int both(PyObject* first, PyObject* second) noexcept;

// doc = fitz.open(pdf_path), its page tree made whole where the library
// repaired it (whole.h); total_pages = len(doc)
enum class Opening { open, count, last = count };
Failed<Opening> open_document(PyObject* pdf_path, Ref* doc, Ref* total_pages) noexcept;

struct Geometry {
    Ref x, y, width, height;
};

// x, y, width and height: each millimetre text through float() and
// mm_to_pt, looked up for each; the first failure ends the conversion.
enum class Converting { position, size, last = size };
Failed<Converting> convert_geometry(PyObject* x_mm, PyObject* y_mm, PyObject* width_mm, PyObject* height_mm,
                                    Geometry* geo) noexcept;

// pages_to_insert.update(<listed pages>) when target_pages is given, then
// pages_to_insert.update(range(interval - 1, total_pages, interval)) when
// page_interval is.
enum class Gathering { test_list, list, add_listed, test_interval, read_interval, add_interval, last = add_interval };
Failed<Gathering> gather_pages(PyObject* pages_to_insert, PyObject* target_pages, PyObject* page_interval,
                               PyObject* total_pages) noexcept;

// The steps of one page: fetch it, make the rectangle, print it, insert
// the image upright where a viewer shows the rectangle.
enum class Stamping { fetch, make_rect, print_rect, insert, last = insert };
Failed<Stamping> stamp_page(PyObject* doc, PyObject* page_num, const Geometry& geo, PyObject* image_path) noexcept;

// unique_filename = get_unique_filename(save_path or os.getcwd(), "output.pdf")
enum class Naming { choose_folder, name, last = name };
Failed<Naming> name_output(PyObject* save_path, Ref* directory, Ref* unique_filename) noexcept;

// doc.save(unique_filename) under a name claimed first, doc.close(), the
// done line and the done notice. A name that another run took since it was
// chosen is left to that run, and this one takes the next free name, which
// it then reports; a save that fails leaves nothing of itself behind.
enum class Saving { save, close, print_done, notice, last = notice };
Failed<Saving> save_and_report(PyObject* doc, PyObject* directory, Ref* unique_filename, PyObject* page) noexcept;

}  // namespace pdfm::stamping
