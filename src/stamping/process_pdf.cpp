// The image stamping run: validates the request, converts the geometry,
// gathers the target pages in a host set, places the image on each page in
// the set's own order, saves under a unique name and reports every outcome
// through the notice dialog and on standard output.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "stamping.h"

#include <utility>

namespace pdfm::stamping {

namespace {

constexpr Fn fn = Fn::process_pdf;

// Every step of the run by the source line it reports.
namespace at {
constexpr int test_paths = 115;
constexpr int paths_notice = 116;
constexpr int open_pdf = 119;
constexpr int count_pages = 120;
constexpr int convert_position = 123;
constexpr int convert_size = 124;
constexpr int numbers_notice = 126;
constexpr int new_page_set = 129;
constexpr int test_page_choice = 130;
constexpr int choice_notice = 131;
constexpr int test_page_list = 133;
constexpr int add_listed_pages = 134;
constexpr int list_pages = 135;
constexpr int test_interval = 136;
constexpr int read_interval = 137;
constexpr int add_interval_pages = 138;
constexpr int each_page = 140;
constexpr int fetch_page = 142;
constexpr int make_rect = 143;
constexpr int print_rect = 144;
constexpr int insert_image = 145;  // the page's rotation read included
constexpr int page_notice = 147;
constexpr int choose_folder = 150;
constexpr int name_output = 152;
constexpr int save = 155;
constexpr int close = 156;
constexpr int print_done = 157;
constexpr int done_notice = 159;
constexpr int save_notice = 161;
}  // namespace at

// show_dialog(page, text), looked up at this moment; false on failure.
bool notify(PyObject* page, PyObject* text) noexcept {
    Ref show = global(n::show_dialog);
    return show && call(show.get(), page, text);
}

// [int(p) - 1 for p in target_pages.split(",")
//  if p.isdigit() and 1 <= int(p) <= total_pages]
Ref listed_pages(PyObject* target_pages, PyObject* total_pages) noexcept {
    Ref pieces = call_method(target_pages, n::split, S(n::comma));
    Ref it = pieces ? Ref::steal(PyObject_GetIter(pieces.get())) : Ref();
    Ref chosen = it ? Ref::steal(PyList_New(0)) : Ref();
    if (!chosen) return chosen;
    while (Ref p = Ref::steal(PyIter_Next(it.get()))) {
        Ref digits = call_method(p.get(), n::isdigit);
        int keep = digits ? truth(digits.get()) : -1;
        if (keep < 0) return Ref();
        if (!keep) continue;
        Ref number = Ref::steal(PyNumber_Long(p.get()));
        if (!number) return Ref();
        Ref low = Ref::steal(PyObject_RichCompare(g.one, number.get(), Py_LE));
        keep = low ? truth(low.get()) : -1;
        if (keep < 0) return Ref();
        if (!keep) continue;
        Ref high = Ref::steal(PyObject_RichCompare(number.get(), total_pages, Py_LE));
        keep = high ? truth(high.get()) : -1;
        if (keep < 0) return Ref();
        if (!keep) continue;
        number = Ref::steal(PyNumber_Long(p.get()));
        Ref index = number ? Ref::steal(PyNumber_Subtract(number.get(), g.one)) : Ref();
        if (!index || PyList_Append(chosen.get(), index.get()) < 0) return Ref();
    }
    return PyErr_Occurred() ? Ref() : std::move(chosen);
}

struct Geometry {
    Ref x, y, width, height;
};

// A rectangle on a turned page, as a viewer shows the page, in the space in
// which insert_image places it on that page:
//   rect * page.derotation_matrix * Matrix(1, 0, 0, 1, box.x0, box.y1 - media.y1)
// box being the page's cropbox and media its mediabox. On a turned page the
// library places a rectangle as if the page's box began at the origin of the
// PDF's own space, so the rectangle is moved by that box's lower-left
// corner: its x0, and its y0 in the PDF's space, which is media.y1 - box.y1
// (the library counts the cropbox's y down from the mediabox's top). A page
// whose CropBox or MediaBox begins elsewhere is then stamped where asked too.
Ref unturned_rect(PyObject* pdf_page, PyObject* rect) noexcept {
    Ref unturn = attr(pdf_page, n::derotation_matrix);
    Ref box = unturn ? attr(pdf_page, n::cropbox) : Ref();
    Ref media = box ? attr(pdf_page, n::mediabox) : Ref();
    Ref left = media ? attr(box.get(), n::x0) : Ref();
    Ref top = left ? attr(box.get(), n::y1) : Ref();
    Ref media_top = top ? attr(media.get(), n::y1) : Ref();
    Ref down = media_top ? Ref::steal(PyNumber_Subtract(top.get(), media_top.get())) : Ref();
    Ref fitz = down ? global(n::fitz) : Ref();
    Ref make_matrix = fitz ? attr(fitz.get(), n::Matrix) : Ref();
    Ref shift = make_matrix ? call(make_matrix.get(), g.one, g.zero, g.zero, g.one, left.get(), down.get()) : Ref();
    Ref mapped = shift ? Ref::steal(PyNumber_Multiply(rect, unturn.get())) : Ref();
    return mapped ? Ref::steal(PyNumber_Multiply(mapped.get(), shift.get())) : Ref();
}

// The steps of one page: 0, or the line of the failing step.
int stamp_page(PyObject* doc, PyObject* page_num, const Geometry& geo, PyObject* image_path) noexcept {
    Ref pdf_page = Ref::steal(PyObject_GetItem(doc, page_num));
    if (!pdf_page) return at::fetch_page;

    Ref fitz = global(n::fitz);
    Ref make_rect = fitz ? attr(fitz.get(), n::Rect) : Ref();
    Ref right = make_rect ? Ref::steal(PyNumber_Add(geo.x.get(), geo.width.get())) : Ref();
    Ref bottom = right ? Ref::steal(PyNumber_Add(geo.y.get(), geo.height.get())) : Ref();
    Ref rect = bottom ? call(make_rect.get(), geo.x.get(), geo.y.get(), right.get(), bottom.get()) : Ref();
    if (!rect) return at::make_rect;

    Ref text = join_texts(S(n::debug_inserting), rect.get());
    if (!text || !call(g.print, text.get())) return at::print_rect;

    // insert_image places its rectangle in the page's unturned space. On a
    // turned page the rectangle, asked for as the page is seen in a viewer, is
    // mapped back and the image turned with the page, so that it lands upright
    // where it was asked for. A page object without a rotation is unturned.
    Ref rotation = attr(pdf_page.get(), n::rotation);
    if (!rotation) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return at::insert_image;
        PyErr_Clear();
    }
    int turned = rotation ? truth(rotation.get()) : 0;
    if (turned < 0) return at::insert_image;
    Method insert = Method::read(pdf_page.get(), n::insert_image);
    if (!insert) return at::insert_image;
    if (!turned) return insert.with_keywords(g.kw_filename, rect.get(), image_path) ? 0 : at::insert_image;
    Ref unturned = unturned_rect(pdf_page.get(), rect.get());
    bool inserted = unturned && insert.with_keywords(g.kw_filename_rotate, unturned.get(), image_path, rotation.get());
    return inserted ? 0 : at::insert_image;
}

// Save, close and report: 0, or the line of the failing step.
int save_and_report(PyObject* doc, PyObject* unique_filename, PyObject* page) noexcept {
    if (!call_method(doc, n::save, unique_filename)) return at::save;
    if (!call_method(doc, n::close)) return at::close;
    Ref done = join_texts(S(n::done_line), unique_filename);
    if (!done || !call(g.print, done.get())) return at::print_done;
    Ref notice = join_texts(S(n::done_notice), unique_filename);
    return notice && notify(page, notice.get()) ? 0 : at::done_notice;
}

}  // namespace

PyObject* process_pdf(Func*, PyObject* const* args) noexcept {
    PyObject* pdf_path = args[0];
    PyObject* image_path = args[1];
    PyObject* save_path = args[2];
    PyObject* const* sizes_mm = args + 3;  // x_mm, y_mm, width_mm, height_mm
    PyObject* target_pages = args[7];
    PyObject* page_interval = args[8];
    PyObject* page = args[9];

    int given = truth(pdf_path);
    if (given > 0) given = truth(image_path);
    if (given < 0) return fail(fn, at::test_paths);
    if (!given) {
        if (!notify(page, S(n::err_paths))) return fail(fn, at::paths_notice);
        Py_RETURN_NONE;
    }

    Ref fitz = global(n::fitz);
    Ref open = fitz ? attr(fitz.get(), n::open) : Ref();
    Ref doc = open ? call(open.get(), pdf_path) : Ref();
    if (!doc) return fail(fn, at::open_pdf);

    Py_ssize_t count = PyObject_Size(doc.get());
    Ref total_pages = Ref::steal(count < 0 ? nullptr : PyLong_FromSsize_t(count));
    if (!total_pages) return fail(fn, at::count_pages);

    Geometry geo;
    Ref* converted[] = {&geo.x, &geo.y, &geo.width, &geo.height};
    for (int k = 0; k < 4; ++k) {
        Ref to_points = global(n::mm_to_pt);
        Ref mm = to_points ? Ref::steal(PyNumber_Float(sizes_mm[k])) : Ref();
        *converted[k] = mm ? call(to_points.get(), mm.get()) : Ref();
        if (*converted[k]) continue;
        int step = k < 2 ? at::convert_position : at::convert_size;
        if (!PyErr_ExceptionMatches(g.ValueError)) return fail(fn, step);
        Ref error = catch_at(fn, step);
        Handling handling(error.get());
        if (!notify(page, S(n::err_numbers))) return fail(fn, at::numbers_notice);
        Py_RETURN_NONE;
    }

    Ref pages_to_insert = Ref::steal(PySet_New(nullptr));
    if (!pages_to_insert) return fail(fn, at::new_page_set);

    int chosen = truth(target_pages);
    if (chosen == 0) chosen = truth(page_interval);
    if (chosen < 0) return fail(fn, at::test_page_choice);
    if (!chosen) {
        if (!notify(page, S(n::err_pages))) return fail(fn, at::choice_notice);
        Py_RETURN_NONE;
    }

    int listed = truth(target_pages);
    if (listed < 0) return fail(fn, at::test_page_list);
    if (listed) {
        Ref pages = listed_pages(target_pages, total_pages.get());
        if (!pages) return fail(fn, at::list_pages);
        if (!call_method(pages_to_insert.get(), n::update, pages.get())) return fail(fn, at::add_listed_pages);
    }

    int every = truth(page_interval);
    if (every < 0) return fail(fn, at::test_interval);
    if (every) {
        Ref interval = Ref::steal(PyNumber_Long(page_interval));
        if (!interval) return fail(fn, at::read_interval);
        Ref start = Ref::steal(PyNumber_Subtract(interval.get(), g.one));
        Ref steps = start ? call(g.range, start.get(), total_pages.get(), interval.get()) : Ref();
        if (!steps || !call_method(pages_to_insert.get(), n::update, steps.get())) return fail(fn, at::add_interval_pages);
    }

    Ref it = Ref::steal(PyObject_GetIter(pages_to_insert.get()));
    if (!it) return fail(fn, at::each_page);
    while (Ref page_num = Ref::steal(PyIter_Next(it.get()))) {
        int step = stamp_page(doc.get(), page_num.get(), geo, image_path);
        if (!step) continue;
        if (!PyErr_ExceptionMatches(PyExc_Exception)) return fail(fn, step);
        Ref e = catch_at(fn, step);
        Handling handling(e.get());
        Ref shown_number = Ref::steal(PyNumber_Add(page_num.get(), g.one));
        Ref notice = shown_number ? join_texts(S(n::err_page_prefix), shown_number.get(), S(n::err_insert), e.get())
                                  : Ref();
        if (!notice || !notify(page, notice.get())) return fail(fn, at::page_notice);
        Py_RETURN_NONE;
    }
    if (PyErr_Occurred()) return fail(fn, at::each_page);

    int to_folder = truth(save_path);
    if (to_folder < 0) return fail(fn, at::choose_folder);
    Ref directory;
    if (to_folder) {
        directory = Ref::borrow(save_path);
    } else {
        Ref os = global(n::os);
        directory = os ? call_method(os.get(), n::getcwd) : Ref();
        if (!directory) return fail(fn, at::choose_folder);
    }

    Ref unique_name = global(n::get_unique_filename);
    Ref unique_filename = unique_name ? call(unique_name.get(), directory.get(), S(n::output_pdf)) : Ref();
    if (!unique_filename) return fail(fn, at::name_output);

    if (int step = save_and_report(doc.get(), unique_filename.get(), page)) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) return fail(fn, step);
        Ref e = catch_at(fn, step);
        Handling handling(e.get());
        Ref notice = join_texts(S(n::err_save), e.get());
        if (!notice || !notify(page, notice.get())) return fail(fn, at::save_notice);
    }
    Py_RETURN_NONE;
}

}  // namespace pdfm::stamping
