// The composition root: the module-level statements that bind the
// libraries and the image-size state, the module functions in the order
// they are bound, the functions that calls make, and each feature's part
// for the pool, with the checks that the compiler makes of them. Every
// definition lives beside its body; the frame declares what it needs of
// this list in frame/composition.h and includes nothing of the features.
#include <array>
#include <iterator>

#include "dialogs/dialogs.h"
#include "frame/composition.h"
#include "frame/module_init.h"
#include "handlers/handlers.h"
#include "naming/naming.h"
#include "stamping/stamping.h"

namespace pdfm {

namespace {

constexpr std::array statements = {
    Statement{Statement::import_module, stamping::n::fitz, stamping::n::fitz, module_line(1)},
    Statement{Statement::import_from, handlers::n::Image, handlers::n::PIL, module_line(2)},
    Statement{Statement::import_module, naming::n::os, naming::n::os, module_line(3)},
    Statement{Statement::import_module, n::ft, n::flet, module_line(4)},
    Statement{Statement::none, handlers::n::original_width, {}, module_line(7)},
    Statement{Statement::none, handlers::n::original_height, {}, module_line(8)},
    Statement{Statement::none, handlers::n::original_ratio, {}, module_line(9)},
};

constexpr const FuncDef* published[] = {
    &handlers::select_image::def,       &handlers::select_pdf::def,  &handlers::select_directory::def,
    &naming::mm_to_pt::def,             &naming::get_unique_filename::def, &handlers::update_image_size::def,
    &dialogs::show_dialog::def,         &dialogs::confirm_exit::def, &stamping::process_pdf::def,
};

constexpr const FuncDef* made[] = {&dialogs::on_yes::def, &dialogs::on_no::def};

constexpr std::array feature_parts = {&handlers::part, &naming::part, &dialogs::part, &stamping::part};

// The module's order is the order of the source lines, after the
// statements, no two functions share a line and all lie within the module's
// lines; the answers lie inside the function that makes them.
consteval bool in_source_order() {
    constexpr size_t count = std::size(published);
    for (size_t k = 1; k < count; ++k)
        if (published[k - 1]->last_line >= published[k]->first_line) return false;
    return published[0]->first_line > statements.back().line.number &&
           published[count - 1]->last_line <= module_init::def.last_line;
}
consteval bool made_inside_their_maker() {
    const FuncDef& maker = dialogs::confirm_exit::def;
    for (const FuncDef* def : made)
        if (def->first_line <= maker.first_line || def->last_line > maker.last_line) return false;
    return true;
}
static_assert(in_source_order(), "the module functions must be listed in the order of their lines");
static_assert(made_inside_their_maker(), "an exit answer must lie inside confirm_exit");

}  // namespace

std::span<const FuncDef* const> published_functions() noexcept { return published; }

std::span<const FuncDef* const> made_functions() noexcept { return made; }

std::span<const Part* const> parts() noexcept { return feature_parts; }

std::span<const Statement> module_statements() noexcept { return statements; }

}  // namespace pdfm
