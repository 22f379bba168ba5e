// The image stamping run: its strings, and the part it registers with the
// pool. The run's definition is in process_pdf.h, the steps that any
// stamping function can take in steps.h.
#pragma once

#include "frame/composition.h"
#include "frame/names.h"

namespace pdfm::stamping {

// The run's strings are listed once here, and the list is handed as a macro to whatever expands
// it. ID takes a bare identifier, which steps.cpp uses for globals, attributes and methods, and
// through S() as text, as with the keyword names filename and rotate. TEXT pairs a C++ name with
// its literal. join_texts puts nothing between its pieces, so the closing ": " of done_line is
// what parts it from the path. output_pdf is a whole base name: numbered_path with i = 1 makes
// "output.pdf_1.pdf" of it. Each entry but the last needs its backslash, and a // comment inside
// would swallow the entries after it.
#define PDFM_STAMPING_STRINGS(ID, NAMED, TEXT)                                    \
    ID(fitz)                                                                      \
    ID(os)                                                                        \
    ID(show_dialog)                                                               \
    ID(mm_to_pt)                                                                  \
    ID(get_unique_filename)                                                       \
    ID(getcwd)                                                                    \
    ID(split)                                                                     \
    ID(isdigit)                                                                   \
    ID(Rect)                                                                      \
    ID(Matrix)                                                                    \
    ID(insert_image)                                                              \
    ID(filename)                                                                  \
    ID(rotate)                                                                    \
    ID(rotation)                                                                  \
    ID(derotation_matrix)                                                         \
    ID(cropbox)                                                                   \
    ID(mediabox)                                                                  \
    ID(rect)                                                                      \
    ID(x0)                                                                        \
    ID(y0)                                                                        \
    ID(x1)                                                                        \
    ID(y1)                                                                        \
    ID(height)                                                                    \
    ID(save)                                                                      \
    ID(is_repaired)                                                               \
    ID(xref_length)                                                               \
    ID(page_xref)                                                                 \
    ID(xref_get_keys)                                                             \
    ID(new_page)                                                                  \
    ID(delete_pages)                                                              \
    ID(width)                                                                     \
    TEXT(debug_inserting, "DEBUG: Inserting image at ")                           \
    TEXT(err_numbers, "【ERROR】数値が正しく入力されていません")                  \
    TEXT(err_paths, "【ERROR】PDFと画像の両方を指定してください")                 \
    TEXT(err_save, "【ERROR】PDFの保存に失敗: ")                                  \
    TEXT(err_pages, "【ERROR】指定ページまたはページ毎を数字で入力してください") \
    TEXT(err_page_prefix, "【ERROR】ページ ")                                     \
    TEXT(err_insert, " への画像挿入に失敗: ")                                     \
    TEXT(done_notice, "PDF出力完了: ")                                            \
    TEXT(done_line, "処理完了: ")                                                 \
    TEXT(comma, ",")                                                              \
    TEXT(output_pdf, "output.pdf")
// The list is expanded here, inside pdfm::stamping, so the #undef has to stay below this line; it
// keeps the macro from reaching the files that include this header. steps.cpp takes the address of
// `strings` for its Part and reaches the entries as n::<name>, so a new global, method or message
// that a step needs is added to the list before it is used there. Renaming an ID entry changes the
// name looked up at run time, while renaming a TEXT entry changes only the C++ side.
PDFM_FEATURE_STRINGS(PDFM_STAMPING_STRINGS)
#undef PDFM_STAMPING_STRINGS

extern const Part part;

}  // namespace pdfm::stamping
