// The image stamping run: checks the paths, opens the PDF, converts the
// geometry, gathers the target pages in a host set, stamps each page in the
// set's own order and saves under a unique name, claimed before the save.
// Every outcome reaches the user through the notice dialog; progress goes to
// standard output.
#include "frame/ops.h"
#include "frame/pool.h"
#include "frame/traceback.h"
#include "naming/claim.h"
#include "stamping.h"

#include <utility>

namespace pdfm::stamping {

namespace {

PyObject* kw_filename = nullptr;         // ("filename",)
PyObject* kw_filename_rotate = nullptr;  // ("filename", "rotate")

int make_tuples() noexcept {
    bool ok = once(kw_filename, [] { return tuple(S(n::filename)); }) &&
              once(kw_filename_rotate, [] { return tuple(S(n::filename), S(n::rotate)); });
    return ok ? 0 : -1;
}

}  // namespace

const Part part = {.strings = &strings, .make_numbers = nullptr, .make_tuples = make_tuples, .types_ready = nullptr};

namespace process_pdf {

namespace {

// Every step of the run by the source line it reports.
namespace at {
constexpr Line test_paths = def.line(115);
constexpr Line paths_notice = def.line(116);
constexpr Line open_pdf = def.line(119);
constexpr Line count_pages = def.line(120);
constexpr Line convert_position = def.line(123);
constexpr Line convert_size = def.line(124);
constexpr Line numbers_notice = def.line(126);
constexpr Line new_page_set = def.line(129);
constexpr Line test_page_choice = def.line(130);
constexpr Line choice_notice = def.line(131);
constexpr Line test_page_list = def.line(133);
constexpr Line add_listed_pages = def.line(134);
constexpr Line list_pages = def.line(135);
constexpr Line test_interval = def.line(136);
constexpr Line read_interval = def.line(137);
constexpr Line add_interval_pages = def.line(138);
constexpr Line each_page = def.line(140);
constexpr Line fetch_page = def.line(142);
constexpr Line make_rect = def.line(143);
constexpr Line print_rect = def.line(144);
constexpr Line insert_image = def.line(145);  // the page's rotation read included
constexpr Line page_notice = def.line(147);
constexpr Line choose_folder = def.line(150);
constexpr Line name_output = def.line(152);
constexpr Line save = def.line(155);
constexpr Line close = def.line(156);
constexpr Line print_done = def.line(157);
constexpr Line done_notice = def.line(159);
constexpr Line save_notice = def.line(161);
}  // namespace at

// show_dialog(page, text), looked up at this moment; false on failure.
bool notify(PyObject* page, PyObject* text) noexcept {
    Ref show = global(n::show_dialog);
    return show && call(show.get(), page, text);
}

// A user error told on the page: the run then returns None.
PyObject* tell(PyObject* page, PyObject* text, Line line) noexcept {
    if (!notify(page, text)) return fail(def, line);
    Py_RETURN_NONE;
}

// One of the run's three handlers, for the failure of `step`: an exception
// of class `caught`, which carries the run's entry at the step, is handled
// while the notice that text(e) makes is shown, and the run returns None;
// any other leaves the run.
template <typename Text>
PyObject* notice_of_failure(Line step, PyObject* caught, PyObject* page, Line notice_line, Text text) noexcept {
    if (!PyErr_ExceptionMatches(caught)) return fail(def, step);
    Ref e = catch_at(def, step);
    Handling handling(e.get());
    Ref notice = text(e.get());
    if (!notice || !notify(page, notice.get())) return fail(def, notice_line);
    Py_RETURN_NONE;
}

// `first or second`, truth-tested as the run's conditions are: -1 on failure.
int either(PyObject* first, PyObject* second) noexcept {
    int given = truth(first);
    return given == 0 ? truth(second) : given;
}

// `first and second`.
int both(PyObject* first, PyObject* second) noexcept {
    int given = truth(first);
    return given > 0 ? truth(second) : given;
}

// doc = fitz.open(pdf_path); total_pages = len(doc)
Outcome open_document(PyObject* pdf_path, Ref* doc, Ref* total_pages) noexcept {
    Ref fitz = global(n::fitz);
    Ref open = fitz ? attr(fitz.get(), n::open) : Ref();
    *doc = open ? call(open.get(), pdf_path) : Ref();
    if (!*doc) return at::open_pdf;
    Py_ssize_t count = PyObject_Size(doc->get());
    *total_pages = Ref::steal(count < 0 ? nullptr : PyLong_FromSsize_t(count));
    return *total_pages ? completed : Outcome(at::count_pages);
}

struct Geometry {
    Ref x, y, width, height;
};

// x, y, width and height: each millimetre text through float() and
// mm_to_pt, looked up for each; the first failure ends the conversion.
Outcome convert_geometry(PyObject* x_mm, PyObject* y_mm, PyObject* width_mm, PyObject* height_mm,
                         Geometry* geo) noexcept {
    PyObject* const sizes_mm[] = {x_mm, y_mm, width_mm, height_mm};
    Ref* converted[] = {&geo->x, &geo->y, &geo->width, &geo->height};
    for (int k = 0; k < 4; ++k) {
        Ref to_points = global(n::mm_to_pt);
        Ref mm = to_points ? Ref::steal(PyNumber_Float(sizes_mm[k])) : Ref();
        *converted[k] = mm ? call(to_points.get(), mm.get()) : Ref();
        if (!*converted[k]) return k < 2 ? at::convert_position : at::convert_size;
    }
    return completed;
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

// pages_to_insert.update(<listed pages>) when target_pages is given, then
// pages_to_insert.update(range(interval - 1, total_pages, interval)) when
// page_interval is.
Outcome gather_pages(PyObject* pages_to_insert, PyObject* target_pages, PyObject* page_interval,
                     PyObject* total_pages) noexcept {
    int listed = truth(target_pages);
    if (listed < 0) return at::test_page_list;
    if (listed) {
        Ref pages = listed_pages(target_pages, total_pages);
        if (!pages) return at::list_pages;
        if (!call_method(pages_to_insert, n::update, pages.get())) return at::add_listed_pages;
    }
    int every = truth(page_interval);
    if (every < 0) return at::test_interval;
    if (!every) return completed;
    Ref interval = Ref::steal(PyNumber_Long(page_interval));
    if (!interval) return at::read_interval;
    Ref start = Ref::steal(PyNumber_Subtract(interval.get(), g.one));
    Ref steps = start ? call(g.range, start.get(), total_pages, interval.get()) : Ref();
    bool added = steps && call_method(pages_to_insert, n::update, steps.get());
    return added ? completed : Outcome(at::add_interval_pages);
}

// The part of a page that a viewer shows, in the space the library gives
// the page's cropbox in (y counted down from the MediaBox's top): the
// CropBox within the MediaBox, as the library itself bounds the page.
//   box & Rect(media.x0, 0, media.x1, media.height)
Ref visible_box(PyObject* box, PyObject* media) noexcept {
    Ref fitz = global(n::fitz);
    Ref make_rect = fitz ? attr(fitz.get(), n::Rect) : Ref();
    Ref left = make_rect ? attr(media, n::x0) : Ref();
    Ref right = left ? attr(media, n::x1) : Ref();
    Ref tall = right ? attr(media, n::height) : Ref();
    Ref whole = tall ? call(make_rect.get(), left.get(), g.zero, right.get(), tall.get()) : Ref();
    return whole ? Ref::steal(PyNumber_And(box, whole.get())) : Ref();
}

// A rectangle on a turned page, as a viewer shows the page, in the space in
// which insert_image places it on that page:
//   rect * unturn * Matrix(1, 0, 0, 1, shown.x0 - seen.x0, shown.y0 + box.height - media.y1 - seen.y0)
// unturn being the page's derotation_matrix, box its cropbox, media its
// mediabox, shown its visible box and seen its bounds (page.rect) unturned.
// On a turned page the library unturns and places a rectangle as if the
// whole CropBox were shown and began at the origin of the PDF's own space.
// The page shows its CropBox within its MediaBox, which may begin anywhere,
// so the unturned rectangle is moved by what lies between: the shown box's
// top-left corner where the library takes it to be, less the corner that
// its unturning gives the page's bounds.
Ref unturned_rect(PyObject* pdf_page, PyObject* rect) noexcept {
    Ref unturn = attr(pdf_page, n::derotation_matrix);
    Ref box = unturn ? attr(pdf_page, n::cropbox) : Ref();
    Ref media = box ? attr(pdf_page, n::mediabox) : Ref();
    Ref bounds = media ? attr(pdf_page, n::rect) : Ref();
    Ref seen = bounds ? Ref::steal(PyNumber_Multiply(bounds.get(), unturn.get())) : Ref();
    Ref shown = seen ? visible_box(box.get(), media.get()) : Ref();
    if (!shown) return shown;

    Ref fitz = global(n::fitz);
    Ref make_matrix = fitz ? attr(fitz.get(), n::Matrix) : Ref();
    Ref shown_left = make_matrix ? attr(shown.get(), n::x0) : Ref();
    Ref seen_left = shown_left ? attr(seen.get(), n::x0) : Ref();
    Ref across = seen_left ? Ref::steal(PyNumber_Subtract(shown_left.get(), seen_left.get())) : Ref();
    Ref shown_top = across ? attr(shown.get(), n::y0) : Ref();
    Ref box_height = shown_top ? attr(box.get(), n::height) : Ref();
    Ref low = box_height ? Ref::steal(PyNumber_Add(shown_top.get(), box_height.get())) : Ref();
    Ref media_top = low ? attr(media.get(), n::y1) : Ref();
    Ref lifted = media_top ? Ref::steal(PyNumber_Subtract(low.get(), media_top.get())) : Ref();
    Ref seen_top = lifted ? attr(seen.get(), n::y0) : Ref();
    Ref down = seen_top ? Ref::steal(PyNumber_Subtract(lifted.get(), seen_top.get())) : Ref();
    Ref shift = down ? call(make_matrix.get(), g.one, g.zero, g.zero, g.one, across.get(), down.get()) : Ref();
    Ref mapped = shift ? Ref::steal(PyNumber_Multiply(rect, unturn.get())) : Ref();
    return mapped ? Ref::steal(PyNumber_Multiply(mapped.get(), shift.get())) : Ref();
}

// The steps of one page.
Outcome stamp_page(PyObject* doc, PyObject* page_num, const Geometry& geo, PyObject* image_path) noexcept {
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
    if (!turned) return insert.with_keywords(kw_filename, rect.get(), image_path) ? completed : Outcome(at::insert_image);
    Ref unturned = unturned_rect(pdf_page.get(), rect.get());
    bool inserted = unturned && insert.with_keywords(kw_filename_rotate, unturned.get(), image_path, rotation.get());
    return inserted ? completed : Outcome(at::insert_image);
}

// unique_filename = get_unique_filename(save_path or os.getcwd(), "output.pdf")
Outcome name_output(PyObject* save_path, Ref* directory, Ref* unique_filename) noexcept {
    int to_folder = truth(save_path);
    if (to_folder < 0) return at::choose_folder;
    if (to_folder) {
        *directory = Ref::borrow(save_path);
    } else {
        Ref os = global(n::os);
        *directory = os ? call_method(os.get(), n::getcwd) : Ref();
        if (!*directory) return at::choose_folder;
    }
    Ref unique_name = global(n::get_unique_filename);
    *unique_filename = unique_name ? call(unique_name.get(), directory->get(), S(n::output_pdf)) : Ref();
    return *unique_filename ? completed : Outcome(at::name_output);
}

// doc.save(unique_filename), under a name claimed first: one that another
// run took since it was chosen is left to that run, and this one takes the
// next free name, which the run then reports. A save that fails leaves
// nothing of itself behind.
Outcome save(PyObject* doc, PyObject* directory, Ref* unique_filename) noexcept {
    naming::Output output;
    if (!naming::claim_output(unique_filename->get(), directory, S(n::output_pdf), &output)) return at::save;
    if (!call_method(doc, n::save, output.save_to.get())) {
        naming::give_up(output);
        return at::save;
    }
    if (!naming::put_in_place(output)) return at::save;
    *unique_filename = std::move(output.path);
    return completed;
}

// Save, close and report.
Outcome save_and_report(PyObject* doc, PyObject* directory, Ref* unique_filename, PyObject* page) noexcept {
    if (Outcome step = save(doc, directory, unique_filename)) return step;
    if (!call_method(doc, n::close)) return at::close;
    Ref done = join_texts(S(n::done_line), unique_filename->get());
    if (!done || !call(g.print, done.get())) return at::print_done;
    Ref notice = join_texts(S(n::done_notice), unique_filename->get());
    return notice && notify(page, notice.get()) ? completed : Outcome(at::done_notice);
}

}  // namespace

PyObject* body(Func*, PyObject* const* args) noexcept {
    PyObject* pdf_path = arg(args, Arg::pdf_path);
    PyObject* image_path = arg(args, Arg::image_path);
    PyObject* save_path = arg(args, Arg::save_path);
    PyObject* x_mm = arg(args, Arg::x_mm);
    PyObject* y_mm = arg(args, Arg::y_mm);
    PyObject* width_mm = arg(args, Arg::width_mm);
    PyObject* height_mm = arg(args, Arg::height_mm);
    PyObject* target_pages = arg(args, Arg::target_pages);
    PyObject* page_interval = arg(args, Arg::page_interval);
    PyObject* page = arg(args, Arg::page);

    int given = both(pdf_path, image_path);
    if (given < 0) return fail(def, at::test_paths);
    if (!given) return tell(page, S(n::err_paths), at::paths_notice);

    Ref doc, total_pages;
    if (Outcome step = open_document(pdf_path, &doc, &total_pages)) return fail(def, *step);

    Geometry geo;
    if (Outcome step = convert_geometry(x_mm, y_mm, width_mm, height_mm, &geo))
        return notice_of_failure(*step, g.ValueError, page, at::numbers_notice,
                                 [](PyObject*) { return Ref::borrow(S(n::err_numbers)); });

    Ref pages_to_insert = Ref::steal(PySet_New(nullptr));
    if (!pages_to_insert) return fail(def, at::new_page_set);
    int chosen = either(target_pages, page_interval);
    if (chosen < 0) return fail(def, at::test_page_choice);
    if (!chosen) return tell(page, S(n::err_pages), at::choice_notice);
    if (Outcome step = gather_pages(pages_to_insert.get(), target_pages, page_interval, total_pages.get()))
        return fail(def, *step);

    Ref it = Ref::steal(PyObject_GetIter(pages_to_insert.get()));
    if (!it) return fail(def, at::each_page);
    while (Ref page_num = Ref::steal(PyIter_Next(it.get()))) {
        if (Outcome step = stamp_page(doc.get(), page_num.get(), geo, image_path))
            return notice_of_failure(*step, PyExc_Exception, page, at::page_notice, [&](PyObject* e) {
                Ref shown = Ref::steal(PyNumber_Add(page_num.get(), g.one));
                return shown ? join_texts(S(n::err_page_prefix), shown.get(), S(n::err_insert), e) : Ref();
            });
    }
    if (PyErr_Occurred()) return fail(def, at::each_page);

    Ref directory, unique_filename;
    if (Outcome step = name_output(save_path, &directory, &unique_filename)) return fail(def, *step);
    if (Outcome step = save_and_report(doc.get(), directory.get(), &unique_filename, page))
        return notice_of_failure(*step, PyExc_Exception, page, at::save_notice,
                                 [](PyObject* e) { return join_texts(S(n::err_save), e); });
    Py_RETURN_NONE;
}

}  // namespace process_pdf

}  // namespace pdfm::stamping
