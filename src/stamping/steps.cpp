// The steps of a stamping run that any stamping function can take, each
// reporting its own failed step.
#include "steps.h"

#include <utility>

#include "frame/ops.h"
#include "frame/pool.h"
#include "naming/claim.h"
#include "stamping.h"
#include "whole.h"

namespace pdfm::stamping {

namespace {

PyObject* kw_filename = nullptr;         // ("filename",)
PyObject* kw_filename_rotate = nullptr;  // ("filename", "rotate")

int make_tuples() noexcept {
    bool ok = once(kw_filename, [] { return tuple(S(n::filename)); }) &&
              once(kw_filename_rotate, [] { return tuple(S(n::filename), S(n::rotate)); });
    return ok ? make_whole_tuples() : -1;
}

}  // namespace

const Part part = {.strings = &strings, .make_numbers = nullptr, .make_tuples = make_tuples, .types_ready = nullptr};

bool notify(PyObject* page, PyObject* text) noexcept {
    Ref show = global(n::show_dialog);
    return show && call(show.get(), page, text);
}

int either(PyObject* first, PyObject* second) noexcept {
    int given = truth(first);
    return given == 0 ? truth(second) : given;
}

int both(PyObject* first, PyObject* second) noexcept {
    int given = truth(first);
    return given > 0 ? truth(second) : given;
}

Failed<Opening> open_document(PyObject* pdf_path, Ref* doc, Ref* total_pages) noexcept {
    Ref fitz = global(n::fitz);
    Ref open = fitz ? attr(fitz.get(), n::open) : Ref();
    *doc = open ? call(open.get(), pdf_path) : Ref();
    if (!*doc || !make_whole(doc->get())) return Opening::open;
    Py_ssize_t count = PyObject_Size(doc->get());
    *total_pages = Ref::steal(count < 0 ? nullptr : PyLong_FromSsize_t(count));
    if (!*total_pages) return Opening::count;
    return completed;
}

Failed<Converting> convert_geometry(PyObject* x_mm, PyObject* y_mm, PyObject* width_mm, PyObject* height_mm,
                                    Geometry* geo) noexcept {
    PyObject* const sizes_mm[] = {x_mm, y_mm, width_mm, height_mm};
    Ref* converted[] = {&geo->x, &geo->y, &geo->width, &geo->height};
    for (int k = 0; k < 4; ++k) {
        Ref to_points = global(n::mm_to_pt);
        Ref mm = to_points ? Ref::steal(PyNumber_Float(sizes_mm[k])) : Ref();
        *converted[k] = mm ? call(to_points.get(), mm.get()) : Ref();
        if (!*converted[k]) return k < 2 ? Converting::position : Converting::size;
    }
    return completed;
}

namespace {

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

}  // namespace

Failed<Gathering> gather_pages(PyObject* pages_to_insert, PyObject* target_pages, PyObject* page_interval,
                               PyObject* total_pages) noexcept {
    int listed = truth(target_pages);
    if (listed < 0) return Gathering::test_list;
    if (listed) {
        Ref pages = listed_pages(target_pages, total_pages);
        if (!pages) return Gathering::list;
        if (!call_method(pages_to_insert, n::update, pages.get())) return Gathering::add_listed;
    }
    int every = truth(page_interval);
    if (every < 0) return Gathering::test_interval;
    if (!every) return completed;
    Ref interval = Ref::steal(PyNumber_Long(page_interval));
    if (!interval) return Gathering::read_interval;
    Ref start = Ref::steal(PyNumber_Subtract(interval.get(), g.one));
    Ref steps = start ? call(g.range, start.get(), total_pages, interval.get()) : Ref();
    if (!steps || !call_method(pages_to_insert, n::update, steps.get())) return Gathering::add_interval;
    return completed;
}

namespace {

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

}  // namespace

Failed<Stamping> stamp_page(PyObject* doc, PyObject* page_num, const Geometry& geo, PyObject* image_path) noexcept {
    Ref pdf_page = Ref::steal(PyObject_GetItem(doc, page_num));
    if (!pdf_page) return Stamping::fetch;

    Ref fitz = global(n::fitz);
    Ref make_rect = fitz ? attr(fitz.get(), n::Rect) : Ref();
    Ref right = make_rect ? Ref::steal(PyNumber_Add(geo.x.get(), geo.width.get())) : Ref();
    Ref bottom = right ? Ref::steal(PyNumber_Add(geo.y.get(), geo.height.get())) : Ref();
    Ref rect = bottom ? call(make_rect.get(), geo.x.get(), geo.y.get(), right.get(), bottom.get()) : Ref();
    if (!rect) return Stamping::make_rect;

    Ref text = join_texts(S(n::debug_inserting), rect.get());
    if (!text || !call(g.print, text.get())) return Stamping::print_rect;

    // insert_image places its rectangle in the page's unturned space. On a
    // turned page the rectangle, asked for as the page is seen in a viewer, is
    // mapped back and the image turned with the page, so that it lands upright
    // where it was asked for. A page object without a rotation is unturned.
    Ref rotation = attr(pdf_page.get(), n::rotation);
    if (!rotation) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Stamping::insert;
        PyErr_Clear();
    }
    int turned = rotation ? truth(rotation.get()) : 0;
    if (turned < 0) return Stamping::insert;
    Method insert = Method::read(pdf_page.get(), n::insert_image);
    if (!insert) return Stamping::insert;
    bool inserted;
    if (!turned) {
        inserted = bool(insert.with_keywords(kw_filename, rect.get(), image_path));
    } else {
        Ref unturned = unturned_rect(pdf_page.get(), rect.get());
        inserted = unturned && insert.with_keywords(kw_filename_rotate, unturned.get(), image_path, rotation.get());
    }
    if (!inserted) return Stamping::insert;
    return completed;
}

Failed<Naming> name_output(PyObject* save_path, Ref* directory, Ref* unique_filename) noexcept {
    int to_folder = truth(save_path);
    if (to_folder < 0) return Naming::choose_folder;
    if (to_folder) {
        *directory = Ref::borrow(save_path);
    } else {
        Ref os = global(n::os);
        *directory = os ? call_method(os.get(), n::getcwd) : Ref();
        if (!*directory) return Naming::choose_folder;
    }
    Ref unique_name = global(n::get_unique_filename);
    *unique_filename = unique_name ? call(unique_name.get(), directory->get(), S(n::output_pdf)) : Ref();
    if (!*unique_filename) return Naming::name;
    return completed;
}

namespace {

// doc.save(unique_filename), under a name claimed first: the name becomes
// the one the document now stands under.
bool save_claimed(PyObject* doc, PyObject* directory, Ref* unique_filename) noexcept {
    naming::Output output;
    if (!naming::claim_output(unique_filename->get(), directory, S(n::output_pdf), &output)) return false;
    if (!call_method(doc, n::save, output.save_to.get())) {
        naming::give_up(output);
        return false;
    }
    if (!naming::put_in_place(output)) return false;
    *unique_filename = std::move(output.path);
    return true;
}

}  // namespace

Failed<Saving> save_and_report(PyObject* doc, PyObject* directory, Ref* unique_filename, PyObject* page) noexcept {
    if (!save_claimed(doc, directory, unique_filename)) return Saving::save;
    if (!call_method(doc, n::close)) return Saving::close;
    Ref done = join_texts(S(n::done_line), unique_filename->get());
    if (!done || !call(g.print, done.get())) return Saving::print_done;
    Ref notice = join_texts(S(n::done_notice), unique_filename->get());
    if (!notice || !notify(page, notice.get())) return Saving::notice;
    return completed;
}

}  // namespace pdfm::stamping
