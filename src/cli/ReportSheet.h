#pragma once
#include "values/Money.h"

#include <xlsxwriter.h>

#include <memory>
#include <string>

namespace kvnt::cli {

// One sheet of a report the command line writes into an .xlsx file: texts as text cells, so
// that numbers and ids stay as they are, amounts as numbers in "0.00". Close writes the file;
// every failure throws ExportError.
class ReportSheet {
public:
    ReportSheet(const std::string& file, const char* name);

    void Text(lxw_row_t row, lxw_col_t column, const std::string& text, bool title = false);
    void Money(lxw_row_t row, lxw_col_t column, Fen fen);
    void Note(lxw_row_t row, lxw_col_t column, const std::string& text);
    // The first `count` columns, each `width` wide and formatted as text.
    void Columns(lxw_col_t count, double width);
    void Close();

private:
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
