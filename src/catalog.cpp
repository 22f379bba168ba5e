// The composition root: the module-level statements that bind the
// libraries and the image-size state, the module functions in the order
// they are bound, the functions that calls make, and each feature's part
// for the pool, with the checks that the compiler makes of them. Every
// definition lives beside its body, in the header named for it; the frame
// declares what it needs of this list in frame/composition.h and includes
// nothing of the features. The lines are those of the plain-Python twin of
// the module (twin/twins.py).
#include <array>

#include "dialogs/dialogs.h"
#include "dialogs/exit_answers.h"
#include "dialogs/exit_confirm.h"
#include "dialogs/notice.h"
#include "frame/composition.h"
#include "frame/module_init.h"
#include "handlers/aspect.h"
#include "handlers/handlers.h"
#include "handlers/pickers.h"
#include "handlers/select_image.h"
#include "naming/mm_to_pt.h"
#include "naming/naming.h"
#include "naming/unique_filename.h"
#include "stamping/process_pdf.h"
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
    &handlers::select_image_def,       &handlers::select_pdf_def,  &handlers::select_directory_def,
    &naming::mm_to_pt_def,             &naming::get_unique_filename_def, &handlers::update_image_size_def,
    &dialogs::show_dialog_def,         &dialogs::confirm_exit_def, &stamping::process_pdf_def,
};

constexpr const FuncDef* made[] = {&dialogs::on_yes_def, &dialogs::on_no_def};

constexpr std::array feature_parts = {&handlers::part, &naming::part, &dialogs::part, &stamping::part};

static_assert(within_the_module(published),
              "a module function's lines fall outside the module's lines (its last is in frame/module_init.h)");
static_assert(in_line_order(published),
              "the module functions must be listed in the order of their lines, no two sharing a line");
static_assert(after_the_statements(published, statements),
              "the module functions must come after the module-level statements");
static_assert(inside_their_makers(made, published),
              "a function that calls make must lie inside the module function that makes it");

}  // namespace

std::span<const FuncDef* const> published_functions() noexcept { return published; }

std::span<const FuncDef* const> made_functions() noexcept { return made; }

std::span<const Part* const> parts() noexcept { return feature_parts; }

std::span<const Statement> module_statements() noexcept { return statements; }

}  // namespace pdfm
