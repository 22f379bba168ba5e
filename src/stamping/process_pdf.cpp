// The image stamping run: checks the paths, opens the PDF, converts the
// geometry, gathers the target pages in a host set, stamps each page in the
// set's own order and saves under a unique name, claimed before the save.
// Every outcome reaches the user through the notice dialog; progress goes to
// standard output. The steps come from steps.h; this file gives each its
// line in the run.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "process_pdf.h"
#include "stamping.h"
#include "steps.h"

namespace pdfm::stamping {

namespace {

// Drives the run as a fixed sequence of steps, each of which returns either completed or the step
// that failed. The tables in at turn that step into the line to report. Failures while opening,
// gathering or naming go straight to fail, while those in converting, stamping and saving go to
// notice_of_failure with an exception class and a function that builds the dialog text. The
// document, page set and output name pass from step to step as Refs owned here.
constexpr const auto& def = process_pdf_def;
using Line = LineIn<process_pdf>;

// Every step of the run by the source line it reports.
namespace at {
constexpr Line test_paths = def.line(115);
constexpr Line paths_notice = def.line(116);
constexpr StepLines<Opening, Line> opening = {{Opening::open, def.line(119)}, {Opening::count, def.line(120)}};
// position covers x_mm and y_mm, size covers width_mm and height_mm.
constexpr StepLines<Converting, Line> converting = {{Converting::position, def.line(123)},
                                                    {Converting::size, def.line(124)}};
constexpr Line numbers_notice = def.line(126);
constexpr Line new_page_set = def.line(129);
constexpr Line test_page_choice = def.line(130);
constexpr Line choice_notice = def.line(131);
// The list of pages is built before it is added to the set, so its entry comes first although its
// line is the later one.
constexpr StepLines<Gathering, Line> gathering = {
    {Gathering::test_list, def.line(133)},
    {Gathering::list, def.line(135)},
    {Gathering::add_listed, def.line(134)},
    {Gathering::test_interval, def.line(136)},
    {Gathering::read_interval, def.line(137)},
    {Gathering::add_interval, def.line(138)},
};
constexpr Line each_page = def.line(140);
constexpr StepLines<Stamping, Line> stamping = {
    {Stamping::fetch, def.line(142)},
    {Stamping::make_rect, def.line(143)},
    {Stamping::print_rect, def.line(144)},
    {Stamping::insert, def.line(145)},  // the page's rotation read included
};
constexpr Line page_notice = def.line(147);
constexpr StepLines<Naming, Line> naming = {{Naming::choose_folder, def.line(150)}, {Naming::name, def.line(152)}};
constexpr StepLines<Saving, Line> saving = {
    {Saving::save, def.line(155)},
    {Saving::close, def.line(156)},
    {Saving::print_done, def.line(157)},
    {Saving::notice, def.line(159)},
};
constexpr Line save_notice = def.line(161);
}  // namespace at

}  // namespace

PyObject* process_pdf(PyObject* pdf_path, PyObject* image_path, PyObject* save_path, PyObject* x_mm, PyObject* y_mm,
                      PyObject* width_mm, PyObject* height_mm, PyObject* target_pages, PyObject* page_interval,
                      PyObject* page) noexcept {
    // image_path is tested only when pdf_path is true; -1 means that a truth test raised.
    int given = both(pdf_path, image_path);
    if (given < 0) return fail(def, at::test_paths);
    if (!given) return tell(def, page, S(n::err_paths), at::paths_notice);

    Ref doc, total_pages;
    if (Failed<Opening> step = open_document(pdf_path, &doc, &total_pages)) return fail(def, at::opening[*step]);

    Geometry geo;
    // float() raises ValueError for text such as abc, but TypeError for None, which is not the
    // class named here.
    if (Failed<Converting> step = convert_geometry(x_mm, y_mm, width_mm, height_mm, &geo))
        return notice_of_failure(def, at::converting[*step], g.ValueError, page, at::numbers_notice,
                                 [](PyObject*) { return Ref::borrow(S(n::err_numbers)); });

    // The set keeps a page chosen twice from being stamped twice: with five pages, the list 2,3
    // gives indexes 1 and 2, an interval of 2 gives 1 and 3, and the set holds 1, 2 and 3.
    Ref pages_to_insert = Ref::steal(PySet_New(nullptr));
    if (!pages_to_insert) return fail(def, at::new_page_set);
    // A choice that passes this test can still select no page: 99 in a five-page document leaves
    // the set empty, and the run goes on to save.
    int chosen = either(target_pages, page_interval);
    if (chosen < 0) return fail(def, at::test_page_choice);
    if (!chosen) return tell(def, page, S(n::err_pages), at::choice_notice);
    if (Failed<Gathering> step = gather_pages(pages_to_insert.get(), target_pages, page_interval, total_pages.get()))
        return fail(def, at::gathering[*step]);

    Ref it = Ref::steal(PyObject_GetIter(pages_to_insert.get()));
    if (!it) return fail(def, at::each_page);
    while (Ref page_num = Ref::steal(PyIter_Next(it.get()))) {
        // The first page that fails ends the run before an output name is chosen, so nothing is
        // saved.
        if (Failed<Stamping> step = stamp_page(doc.get(), page_num.get(), geo, image_path))
            return notice_of_failure(def, at::stamping[*step], PyExc_Exception, page, at::page_notice,
                                     [&](PyObject* e) {
                                         // Page numbers in the set count from zero, so index 0 is
                                         // shown to the user as page 1.
                                         Ref shown = Ref::steal(PyNumber_Add(page_num.get(), g.one));
                                         return shown ? join_texts(S(n::err_page_prefix), shown.get(),
                                                                   S(n::err_insert), e)
                                                      : Ref();
                                     });
    }
    // PyIter_Next returns null both at the end and on an error; only the pending exception tells
    // them apart.
    if (PyErr_Occurred()) return fail(def, at::each_page);

    Ref directory, unique_filename;
    if (Failed<Naming> step = name_output(save_path, &directory, &unique_filename)) return fail(def, at::naming[*step]);
    // The name is passed by address because claiming it may settle on another one, and the
    // messages after the save must show that one.
    if (Failed<Saving> step = save_and_report(doc.get(), directory.get(), &unique_filename, page))
        return notice_of_failure(def, at::saving[*step], PyExc_Exception, page, at::save_notice,
                                 [](PyObject* e) { return join_texts(S(n::err_save), e); });
    Py_RETURN_NONE;
}

}  // namespace pdfm::stamping
