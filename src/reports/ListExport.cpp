/*
 * Exports an InvoiceList either as an .xlsx workbook through libxlsxwriter or as UTF-8 CSV. Both
 * go through an empty file that TempBeside makes in the target's folder, and MoveInPlace then
 * renames it over the target; a cancel or a throw removes that file instead. SheetWriter is built
 * on the temporary path, and Write must run before Close. Write emits the title row and then the
 * rows in order, widening each column as its cells are written, and applies the widths only at the
 * end, once they are known. Close writes the workbook out.
 */
#include "reports/ListExport.h"

#include "foundation/CsvLine.h"
#include "reports/InvoiceList.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvnt {
namespace {

// The Chinese date format of the monthly list's date column.
constexpr const char* ChineseDate = "[$-804]e年m月d日";
// Data rows follow from row 1 on, which is why WriteCell adds one to each list row.
constexpr lxw_row_t TitleRow = 0;

// An empty file beside `path` for the export to be written into, then renamed.
std::string TempBeside(const std::string& path)
{
    // Keeping the temporary file in the target's own folder keeps the later rename on one
    // filesystem; a bare name such as "a.xlsx" has no parent, so "." is used.
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // For example, "/home/u/a.xlsx" gives "/home/u/.a.xlsx.XXXXXX", whose six X's mkstemp
    // replaces.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates and opens the file exclusively and rewrites the X's in place, so it needs
    // the string's own writable buffer.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw ExportError("不能写入文件" + path + "：" + std::strerror(errno));
    // An exported file is the user's like any other they save, not private as a temporary one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return temp;
}

// A rename replaces any existing file at `path` in one step; on failure the temporary file is
// removed and the existing file stays as it was.
void MoveInPlace(const std::string& temp, const std::string& path)
{
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw ExportError("不能写入文件" + path + "：" + ec.message());
    }
}

// Columns in the sheet's width unit: a character of the wide scripts takes two.
double SheetWidth(std::string_view text)
{
    // An ASCII byte counts one, a UTF-8 lead byte counts two and a continuation byte (10xxxxxx)
    // counts nothing; for example "总计A" is 2 + 2 + 1 = 5.
    double width = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            width += 1;
        else if ((byte & 0xC0) != 0x80)
            width += 2;
    }
    return width;
}

std::optional<lxw_datetime> DateOf(const std::string& text)
{
    lxw_datetime date{};
    char tail = 0;
    // The match must give exactly three fields: "2024-03-05" gives 3, while "2024-03-05 10:00"
    // also fills `tail`, gives 4 and is rejected. The day is only checked against 1 to 31.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &date.year, &date.month, &date.day, &tail) != 3 ||
        date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31)
        return std::nullopt;
    return date;
}

// How the date format shows a date, to fit the column to it.
std::string ShownDate(const lxw_datetime& date)
{
    // There are no leading zeros, as in the e/m/d format; for example 2024-03-05 shows as
    // "2024年3月5日", which is 12 width units.
    return std::to_string(date.year) + "年" + std::to_string(date.month) + "月" + std::to_string(date.day) + "日";
}

// A workbook that is never closed, after a cancel or a throw, is freed by this deleter without
// being written.
struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

class SheetWriter {
public:
    SheetWriter(const InvoiceList& list, const std::string& file) : list_(list)
    {
        lxw_workbook_options options{};
        // In constant memory mode libxlsxwriter writes each row out as a later row starts, so rows
        // must come in increasing order, as Write gives them.
        options.constant_memory = LXW_TRUE;
        workbook_.reset(workbook_new_opt(file.c_str(), &options));
        if (!workbook_)
            throw ExportError("不能建立文件" + file);
        sheet_ = workbook_add_worksheet(workbook_.get(), nullptr);
        // Each column gets a cell format, a title format and a starting width equal to the width
        // of its title.
        for (const ListColumn& column : list.Columns()) {
            cells_.push_back(Format(column.sheet, false));
            titles_.push_back(Format(column.sheet, true));
            widths_.push_back(SheetWidth(column.field));
        }
    }

    bool Write(const ExportProgress& progress)
    {
        for (std::size_t column = 0; column < list_.Columns().size(); ++column)
            Check(worksheet_write_string(sheet_, TitleRow, Col(column), list_.Columns()[column].field.c_str(),
                                         titles_[column]));
        const std::size_t rows = list_.RowCount();
        for (std::size_t row = 0; row < rows; ++row) {
            // Progress is asked at row 0 and every 512 rows after it, before that row is written.
            // With 1000 rows it is called at 0 and 512, and then with (1000, 1000); a false answer
            // stops the export at that point.
            if (progress && row % 512 == 0 && !progress(row, rows))
                return false;
            for (std::size_t column = 0; column < list_.Columns().size(); ++column)
                WriteCell(row, column);
        }
        // The final call reports completion and can still cancel.
        if (progress && !progress(rows, rows))
            return false;
        for (std::size_t column = 0; column < widths_.size(); ++column)
            Check(worksheet_set_column(sheet_, Col(column), Col(column), widths_[column] + 1, cells_[column]));
        return true;
    }

    // Writes the file; the workbook is gone afterwards whatever the outcome.
    void Close()
    {
        // workbook_close frees the workbook whatever it returns, so ownership is released first to
        // keep the deleter from freeing it a second time.
        const lxw_error error = workbook_close(workbook_.release());
        if (error != LXW_NO_ERROR)
            throw ExportError(std::string("不能写入文件：") + lxw_strerror(error));
    }

private:
    static const char* NumberFormat(SheetFormat format)
    {
        switch (format) {
        case SheetFormat::Money:
            return "0.00";
        case SheetFormat::Date:
            return ChineseDate;
        case SheetFormat::Text:
            break;
        }
        return "@";
    }

    // One format object per look: libxlsxwriter numbers only the first of several equal ones
    // and would look every other one up again for each cell.
    lxw_format* Format(SheetFormat sheet, bool title)
    {
        // Indexing the map inserts a null pointer on first use, so the reference is filled only
        // once for each (format, title) pair. The monthly list, for example, needs 6 format
        // objects at most: 3 sheet formats, each with and without the title look.
        lxw_format*& format = formats_[{sheet, title}];
        if (!format) {
            format = workbook_add_format(workbook_.get());
            format_set_num_format(format, NumberFormat(sheet));
            if (title)
                format_set_font_color(format, LXW_COLOR_BLUE);
        }
        return format;
    }

    static lxw_col_t Col(std::size_t column) { return static_cast<lxw_col_t>(column); }

    void WriteCell(std::size_t row, std::size_t column)
    {
        // Row + 1 skips the title row.
        const lxw_row_t at = static_cast<lxw_row_t>(row + 1);
        const ListColumn& shown = list_.Columns()[column];
        // text_ is a reused buffer. It is filled even for money cells, because Widen measures that
        // text at the end.
        list_.CellText(row, column, text_);
        if (shown.sheet == SheetFormat::Money) {
            // Whole gives fen as an integer, and dividing by 100 gives yuan; for example 12345
            // becomes 123.45.
            Check(worksheet_write_number(sheet_, at, Col(column), static_cast<double>(list_.Whole(row, column)) / 100,
                                         cells_[column]));
        } else if (const auto date = shown.sheet == SheetFormat::Date ? DateOf(text_) : std::nullopt) {
            lxw_datetime value = *date;
            Check(worksheet_write_datetime(sheet_, at, Col(column), &value, cells_[column]));
            // The width is taken from the date as the format shows it, not from the stored
            // "yyyy-mm-dd" text.
            Widen(column, ShownDate(*date));
            return;
        } else {
            Check(worksheet_write_string(sheet_, at, Col(column), text_.c_str(), cells_[column]));
        }
        Widen(column, text_);
    }

    // No text is wider than its bytes: most cells need no counting.
    void Widen(std::size_t column, std::string_view shown)
    {
        // Counting is skipped whenever the byte size does not exceed the current width; for
        // example "12.50" (5 bytes) against a width of 8.
        if (static_cast<double>(shown.size()) > widths_[column])
            widths_[column] = std::max(widths_[column], SheetWidth(shown));
    }

    // Every libxlsxwriter result passes through here, and a throw leaves ExportXlsx, which removes
    // the temporary file.
    static void Check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw ExportError(std::string("写入表格失败：") + lxw_strerror(error));
    }

    // A reference only: the list must outlive the writer.
    const InvoiceList& list_;
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook_;
    lxw_worksheet* sheet_ = nullptr;
    // Keyed by sheet format and whether the format is for the title.
    std::map<std::pair<SheetFormat, bool>, lxw_format*> formats_;
    std::vector<lxw_format*> cells_;
    std::vector<lxw_format*> titles_;
    // Widths in sheet units; they only grow.
    std::vector<double> widths_;
    std::string text_;  // the cell being written
};

// Amounts and counts stay numbers the sheet can sum; every other cell is text.
std::vector<CsvCell> CsvCells(const InvoiceList& list)
{
    std::vector<CsvCell> cells;
    for (const ListColumn& column : list.Columns())
        cells.push_back(column.kind == CellKind::Text ? CsvCell::Text : CsvCell::Number);
    return cells;
}

} // namespace

bool ExportXlsx(const InvoiceList& list, const std::string& path, const ExportProgress& progress)
{
    // If TempBeside throws, there is no file yet to remove.
    const std::string temp = TempBeside(path);
    try {
        SheetWriter writer(list, temp);
        // On a cancel the writer's destructor frees the workbook unwritten, the temporary file is
        // removed and any existing file at `path` is untouched.
        if (!writer.Write(progress)) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
        // Close runs inside the try, so a failed write-out also removes the temporary file.
        writer.Close();
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        throw;
    }
    // The rename happens only after the writer is gone and the file is complete.
    MoveInPlace(temp, path);
    return true;
}

void WriteCsv(const InvoiceList& list, std::ostream& out)
{
    std::vector<std::string> fields;
    for (const ListColumn& column : list.Columns())
        fields.push_back(column.field);
    // Every title is written as text, so a title never reads as a number.
    WriteCsvLine(out, fields, std::vector<CsvCell>(fields.size(), CsvCell::Text));
    const std::vector<CsvCell> cells = CsvCells(list);
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
        for (std::size_t column = 0; column < fields.size(); ++column)
            fields[column] = list.CellText(row, column);
        WriteCsvLine(out, fields, cells);
    }
    // Footer rows use the same per-column kinds; in the monthly list, for example, "总计" sits in a
    // Text column and the sums sit in Fen and Count columns.
    for (const FooterRow& footer : list.footers)
        WriteCsvLine(out, footer, cells);
}

void WriteInPlace(const std::string& path, const std::function<void(const std::string& temp)>& write)
{
    const std::string temp = TempBeside(path);
    try {
        // `write` must finish its file before it returns, because the rename follows at once.
        write(temp);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        throw;
    }
    MoveInPlace(temp, path);
}

void ExportCsv(const InvoiceList& list, const std::string& path)
{
    WriteInPlace(path, [&](const std::string& temp) {
        // Binary mode keeps line endings exactly as WriteCsvLine writes them, and trunc empties
        // the file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        WriteCsv(list, out);
        // Flushing first makes a failed buffered write show in the stream state that is checked
        // next.
        out.flush();
        if (!out)
            throw ExportError("不能写入文件" + path);
    });
}

} // namespace kvnt
