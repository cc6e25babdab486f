/*
 * Decodes the bytes to UTF-8, then scans them one character at a time with a quote state, ending a
 * cell at each unquoted comma and a row at each unquoted line break. endCell and endRow share the
 * current row, cell text, column index and line counter.
 */
#include "invoicing/CsvRows.h"

#include "foundation/TextCodec.h"

namespace kvnt {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// Spreadsheet programs save CSV in UTF-8 (often with its mark) or in the system's code page.
std::string AsUtf8(const std::string& bytes)
{
    // With the mark present the rest is used as it is, without checking that it is valid UTF-8.
    if (bytes.rfind(Utf8Mark, 0) == 0)
        return bytes.substr(Utf8Mark.size());
    if (IsValidUtf8(bytes))
        return bytes;
    // GBK is tried only for bytes that are not valid UTF-8.
    try {
        return GbkToUtf8(bytes);
    } catch (const std::exception&) {
        throw SheetError("CSV文件既不是UTF-8也不是GBK编码");
    }
}

} // namespace

std::vector<SheetRow> ReadCsvRows(const std::string& bytes)
{
    const std::string text = AsUtf8(bytes);
    std::vector<SheetRow> rows;
    // line counts every line break, including those inside quotes, so each row is numbered by the
    // line it starts on.
    SheetRow row{1, {}};
    std::string cell;
    std::size_t column = 0;
    int line = 1;
    bool quoted = false;
    int quoteLine = 0;
    auto endCell = [&] {
        // A blank cell is left out but still advances the column, so "a,,c" gives cells at columns
        // 0 and 2.
        if (!IsBlankCell(cell))
            row.cells.push_back({column, std::make_shared<const std::string>(std::move(cell))});
        cell.clear();
        ++column;
    };
    auto endRow = [&] {
        endCell();
        if (!row.cells.empty())
            rows.push_back(std::move(row));
        // endRow runs after line has been advanced, so the next row gets the number of the line
        // that follows.
        row = SheetRow{line, {}};
        column = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote character.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                line += c == '\n';
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
            quoteLine = line;
        } else if (c == ',') {
            endCell();
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line end; a lone CR or LF ends a row too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            ++line;
            endRow();
        } else {
            cell += c;
        }
    }
    if (quoted)
        throw SheetError("CSV文件第" + std::to_string(quoteLine) + "行的引号没有结束");
    // Ends a last row that has no line break after it; an empty one is dropped like any blank
    // line.
    endRow();
    return rows;
}

} // namespace kvnt
