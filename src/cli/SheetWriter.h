#pragma once
#include "values/Money.h"

#include <xlsxwriter.h>

#include <memory>
#include <string>

namespace kvnt::cli {

// One sheet written into an .xlsx file: texts as text ("@"), amounts as numbers in "0.00".
// Close writes the file; throws ExportError when it cannot be made or written.
class SheetWriter {
public:
    SheetWriter(const std::string& file, const char* sheetName);

    void Text(lxw_row_t row, lxw_col_t column, const std::string& text, bool title = false);
    void Money(lxw_row_t row, lxw_col_t column, Fen fen);
    void Note(lxw_row_t row, lxw_col_t column, const std::string& text);
    // The first `count` columns `width` wide and formatted as text.
    void Columns(lxw_col_t count, double width);
    void Close();

private:
    static void Check(lxw_error error);

    struct WorkbookFree {
        void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
    };
    std::unique_ptr<lxw_workbook, WorkbookFree> book_;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_format* title_ = nullptr;
    lxw_format* money_ = nullptr;
};

} // namespace kvnt::cli
