// The composition root: the table of the module's eleven callables (their
// names, parameters and other locals, definition lines, docstrings and
// bodies), the module functions in the order they are bound, and the
// features' own types. The frame declares what it needs of this in
// frame/composition.h and includes nothing of the features.
#include <array>
#include <iterator>

#include "dialogs/dialogs.h"
#include "frame/composition.h"
#include "handlers/handlers.h"
#include "naming/naming.h"
#include "stamping/stamping.h"

namespace pdfm {

namespace {

// The parameters first, then the other locals, as the code objects list them.
namespace locals {
using namespace n;
constexpr unsigned select_image[] = {e, image_field, width_field, height_field, image_path,
                                     img, dpi, width_mm, height_mm};
constexpr unsigned select_pdf[] = {e, pdf_field};
constexpr unsigned select_directory[] = {e, save_field};
constexpr unsigned mm_to_pt[] = {mm};
constexpr unsigned get_unique_filename[] = {directory, base_name, base_path, i};
constexpr unsigned update_image_size[] = {e, is_width, image_width, image_height, width_mm, height_mm};
constexpr unsigned show_dialog[] = {page, message, dlg};
constexpr unsigned confirm_exit[] = {page, on_yes, on_no, dlg};
constexpr unsigned exit_answer[] = {e};
constexpr unsigned process_pdf[] = {
    pdf_path,        image_path, save_path, x_mm,     y_mm,     width_mm, height_mm, target_pages, page_interval,
    page,            doc,        total_pages, x,      y,        width,    height,    pages_to_insert, interval,
    page_num,        pdf_page,   rect,      e,        directory, base_name, unique_filename, p};
}  // namespace locals

template <size_t N>
constexpr int count(const unsigned (&)[N]) {
    return static_cast<int>(N);
}

// Each row names the function three ways: its text (binding errors), its
// identifier (__name__ and __qualname__) and its body.
constexpr FuncDef defs[] = {
    {.fn = Fn::select_image,
     .name = "select_image",
     .name_id = n::select_image,
     .qualname_id = n::select_image,
     .tb_name = "pdf_module.select_image",
     .doc = "画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力",
     .vars = locals::select_image,
     .nparams = 4,
     .nvars = count(locals::select_image),
     .first_line = 11,
     .body = handlers::select_image},
    {.fn = Fn::select_pdf,
     .name = "select_pdf",
     .name_id = n::select_pdf,
     .qualname_id = n::select_pdf,
     .tb_name = "pdf_module.select_pdf",
     .doc = "PDFを選択したとき、パスを入力欄にセット",
     .vars = locals::select_pdf,
     .nparams = 2,
     .nvars = count(locals::select_pdf),
     .first_line = 36,
     .body = handlers::select_pdf},
    {.fn = Fn::select_directory,
     .name = "select_directory",
     .name_id = n::select_directory,
     .qualname_id = n::select_directory,
     .tb_name = "pdf_module.select_directory",
     .doc = "directoryを選択したとき、パスを入力欄にセット",
     .vars = locals::select_directory,
     .nparams = 2,
     .nvars = count(locals::select_directory),
     .first_line = 42,
     .body = handlers::select_directory},
    {.fn = Fn::mm_to_pt,
     .name = "mm_to_pt",
     .name_id = n::mm_to_pt,
     .qualname_id = n::mm_to_pt,
     .tb_name = "pdf_module.mm_to_pt",
     .doc = "ミリメートルをポイント（pt）に変換",
     .vars = locals::mm_to_pt,
     .nparams = 1,
     .nvars = count(locals::mm_to_pt),
     .first_line = 49,
     .body = naming::mm_to_pt},
    {.fn = Fn::get_unique_filename,
     .name = "get_unique_filename",
     .name_id = n::get_unique_filename,
     .qualname_id = n::get_unique_filename,
     .tb_name = "pdf_module.get_unique_filename",
     .doc = "既存の output.pdf がある場合、連番をつけて保存",
     .vars = locals::get_unique_filename,
     .nparams = 2,
     .nvars = count(locals::get_unique_filename),
     .first_line = 54,
     .body = naming::get_unique_filename},
    {.fn = Fn::update_image_size,
     .name = "update_image_size",
     .name_id = n::update_image_size,
     .qualname_id = n::update_image_size,
     .tb_name = "pdf_module.update_image_size",
     .doc = "幅または高さの変更時にアスペクト比を維持",
     .vars = locals::update_image_size,
     .nparams = 4,
     .nvars = count(locals::update_image_size),
     .first_line = 65,
     .body = handlers::update_image_size},
    {.fn = Fn::show_dialog,
     .name = "show_dialog",
     .name_id = n::show_dialog,
     .qualname_id = n::show_dialog,
     .tb_name = "pdf_module.show_dialog",
     .doc = "エラーダイアログを表示する共通関数",
     .vars = locals::show_dialog,
     .nparams = 2,
     .nvars = count(locals::show_dialog),
     .first_line = 82,
     .body = dialogs::show_dialog},
    {.fn = Fn::confirm_exit,
     .name = "confirm_exit",
     .name_id = n::confirm_exit,
     .qualname_id = n::confirm_exit,
     .tb_name = "pdf_module.confirm_exit",
     .doc = "アプリ終了の確認ダイアログを表示",
     .vars = locals::confirm_exit,
     .nparams = 1,
     .nvars = count(locals::confirm_exit),
     .first_line = 89,
     .body = dialogs::confirm_exit},
    {.fn = Fn::on_yes,
     .name = "on_yes",
     .name_id = n::on_yes,
     .qualname_id = n::qualname_on_yes,
     .tb_name = "pdf_module.confirm_exit.on_yes",
     .doc = nullptr,
     .vars = locals::exit_answer,
     .nparams = 1,
     .nvars = count(locals::exit_answer),
     .first_line = 91,
     .body = dialogs::on_yes},
    {.fn = Fn::on_no,
     .name = "on_no",
     .name_id = n::on_no,
     .qualname_id = n::qualname_on_no,
     .tb_name = "pdf_module.confirm_exit.on_no",
     .doc = nullptr,
     .vars = locals::exit_answer,
     .nparams = 1,
     .nvars = count(locals::exit_answer),
     .first_line = 96,
     .body = dialogs::on_no},
    {.fn = Fn::process_pdf,
     .name = "process_pdf",
     .name_id = n::process_pdf,
     .qualname_id = n::process_pdf,
     .tb_name = "pdf_module.process_pdf",
     .doc = "指定したPDFに画像を挿入",
     .vars = locals::process_pdf,
     .nparams = 10,
     .nvars = count(locals::process_pdf),
     .first_line = 113,
     .body = stamping::process_pdf},
};

// Every callable but the module's own initialisation has its row, at its
// own place, and no row asks for more bound arguments than a call keeps.
consteval bool rows_in_place() {
    for (size_t k = 0; k < std::size(defs); ++k)
        if (defs[k].fn != static_cast<Fn>(k)) return false;
    return std::size(defs) == static_cast<size_t>(Fn::init);
}
consteval bool parameters_fit() {
    for (const FuncDef& def : defs)
        if (def.nparams < 0 || def.nparams > max_params || def.nparams > def.nvars) return false;
    return true;
}
static_assert(rows_in_place(), "row k of the table must describe Fn(k)");
static_assert(parameters_fit(), "a row has more parameters than a call can bind");

constexpr std::array published = {Fn::select_image,      Fn::select_pdf,        Fn::select_directory,
                                  Fn::mm_to_pt,          Fn::get_unique_filename, Fn::update_image_size,
                                  Fn::show_dialog,       Fn::confirm_exit,      Fn::process_pdf};

}  // namespace

const FuncDef& func_def(Fn fn) noexcept { return defs[static_cast<unsigned>(fn)]; }

std::span<const Fn> published_functions() noexcept { return published; }

int feature_types_ready() noexcept { return dialogs::exit_record_type_ready(); }

}  // namespace pdfm
