// The table of the module's eleven callables: their names, parameters and
// other locals, definition lines, docstrings and bodies.
#include "../dialogs/dialogs.h"
#include "../handlers/handlers.h"
#include "../naming/naming.h"
#include "../stamping/stamping.h"
#include "function.h"

namespace pdfm {

namespace {

using namespace n;

// Each table lists the parameters first, in call order, then the other locals. Here the first four
// are parameters and the remaining five are locals, which is why the row below passes 4.
constexpr unsigned select_image_vars[] = {e, image_field, width_field, height_field, image_path,
                                          img, dpi, width_mm, height_mm};
constexpr unsigned select_pdf_vars[] = {e, pdf_field};
constexpr unsigned select_directory_vars[] = {e, save_field};
constexpr unsigned mm_to_pt_vars[] = {mm};
constexpr unsigned get_unique_filename_vars[] = {directory, base_name, base_path, i};
constexpr unsigned update_image_size_vars[] = {e, is_width, image_width, image_height, width_mm, height_mm};
constexpr unsigned show_dialog_vars[] = {page, message, dlg};
// on_yes and on_no count as locals here, since each call of confirm_exit makes them anew.
constexpr unsigned confirm_exit_vars[] = {page, on_yes, on_no, dlg};
// Shared by the rows of on_yes and on_no, whose only variable is the parameter e.
constexpr unsigned handler_vars[] = {e};
// Ten parameters, up to page, then sixteen other locals. Ten is also max_params in callable.h, the
// size of the call path's argument array.
constexpr unsigned process_pdf_vars[] = {
    pdf_path,  image_path, save_path, x_mm,      y_mm,     width_mm,    height_mm,       target_pages,
    page_interval, page,   doc,       total_pages, x,      y,           width,           height,
    pages_to_insert, interval, page_num, pdf_page, rect,   e,           directory,       base_name,
    unique_filename, p};

// Taking the array by reference keeps its size in the type, so the count follows the table when a
// name is added.
template <size_t N>
constexpr int length(const unsigned (&)[N]) {
    return static_cast<int>(N);
}

// Expands to three neighbouring fields: the table, its parameter count and its full length. For
// get_unique_filename_vars with 2 that gives 2 and 4, so directory and base_name are parameters,
// base_path and i locals.
#define PDFM_VARS(table, nparams) table, nparams, length(table)

// Rows must stand in the order of the Fn enumerators, because func_def uses the enumerator's value
// as the index. The two answers differ from the other rows: their qualified names have ids of
// their own, their traceback names pass through confirm_exit, and a null docstring marks that they
// have none.
const FuncDef defs[] = {
    {Fn::select_image, "select_image", select_image, select_image, "pdf_module.select_image",
     "画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力", PDFM_VARS(select_image_vars, 4), 11,
     handlers::select_image},
    {Fn::select_pdf, "select_pdf", select_pdf, select_pdf, "pdf_module.select_pdf",
     "PDFを選択したとき、パスを入力欄にセット", PDFM_VARS(select_pdf_vars, 2), 36, handlers::select_pdf},
    {Fn::select_directory, "select_directory", select_directory, select_directory,
     "pdf_module.select_directory", "directoryを選択したとき、パスを入力欄にセット",
     PDFM_VARS(select_directory_vars, 2), 42, handlers::select_directory},
    {Fn::mm_to_pt, "mm_to_pt", mm_to_pt, mm_to_pt, "pdf_module.mm_to_pt", "ミリメートルをポイント（pt）に変換",
     PDFM_VARS(mm_to_pt_vars, 1), 49, naming::mm_to_pt},
    {Fn::get_unique_filename, "get_unique_filename", get_unique_filename, get_unique_filename,
     "pdf_module.get_unique_filename", "既存の output.pdf がある場合、連番をつけて保存",
     PDFM_VARS(get_unique_filename_vars, 2), 54, naming::get_unique_filename},
    {Fn::update_image_size, "update_image_size", update_image_size, update_image_size,
     "pdf_module.update_image_size", "幅または高さの変更時にアスペクト比を維持",
     PDFM_VARS(update_image_size_vars, 4), 65, handlers::update_image_size},
    {Fn::show_dialog, "show_dialog", show_dialog, show_dialog, "pdf_module.show_dialog",
     "エラーダイアログを表示する共通関数", PDFM_VARS(show_dialog_vars, 2), 82, dialogs::show_dialog},
    {Fn::confirm_exit, "confirm_exit", confirm_exit, confirm_exit, "pdf_module.confirm_exit",
     "アプリ終了の確認ダイアログを表示", PDFM_VARS(confirm_exit_vars, 1), 89, dialogs::confirm_exit},
    {Fn::on_yes, "on_yes", on_yes, qualname_on_yes, "pdf_module.confirm_exit.on_yes", nullptr,
     PDFM_VARS(handler_vars, 1), 91, dialogs::on_yes},
    {Fn::on_no, "on_no", on_no, qualname_on_no, "pdf_module.confirm_exit.on_no", nullptr,
     PDFM_VARS(handler_vars, 1), 96, dialogs::on_no},
    {Fn::process_pdf, "process_pdf", process_pdf, process_pdf, "pdf_module.process_pdf",
     "指定したPDFに画像を挿入", PDFM_VARS(process_pdf_vars, 10), 113, stamping::process_pdf},
};

#undef PDFM_VARS

// Fn::init must come right after the last callable, so its value equals the number of rows. This
// compares the count alone; the order of the rows has to be kept by hand.
static_assert(sizeof(defs) / sizeof(defs[0]) == static_cast<size_t>(Fn::init));

}  // namespace

// fn must be below Fn::init, which has no row here. The reference stays valid for the whole run,
// as the table is static.
const FuncDef& func_def(Fn fn) noexcept { return defs[static_cast<unsigned>(fn)]; }

}  // namespace pdfm
