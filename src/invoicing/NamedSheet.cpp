/*
 * Reads a sheet file into rows keyed by column name. The format is chosen from the file's ending,
 * and the bytes are read whole. They are parsed by the xlsx or CSV reader, and NameColumns turns
 * the first row into names under which the later rows' cells are filed.
 */
#include "invoicing/NamedSheet.h"

#include "foundation/Helpers.h"
#include "invoicing/CsvRows.h"
#include "invoicing/XlsxSheet.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace kvnt {

std::optional<SheetFormat> SheetFormatOf(const std::string& path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::pair<const char*, SheetFormat> endings[] = {
        {".xlsx", SheetFormat::Xlsx}, {".csv", SheetFormat::Csv}, {".jsonl", SheetFormat::JsonLines},
        {".ndjson", SheetFormat::JsonLines}};
    for (const auto& [ending, format] : endings) {
        const std::string_view e(ending);
        // The name must be longer than the ending, so a bare ".csv" has no format; "Data.CSV"
        // lowers to "data.csv" and gives Csv.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return format;
    }
    return std::nullopt;
}

std::string ReadSheetBytes(const std::string& path, const std::string& what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SheetError(what + "无法读取：" + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A read that stops before the end of the file counts as unreadable, like a file that does not
    // open.
    if (!in.good() && !in.eof())
        throw SheetError(what + "无法读取：" + path);
    return bytes.str();
}

std::vector<SheetRow> ReadSheetRows(const std::string& bytes, SheetFormat format)
{
    switch (format) {
    case SheetFormat::Xlsx:
        return ReadXlsxSheet(bytes);
    case SheetFormat::Csv:
        return ReadCsvRows(bytes);
    case SheetFormat::JsonLines:
        break;
    }
    // JSON lines, and any format the switch does not return for, end here.
    throw SheetError("JSON行文件没有表格的行");
}

std::string RowText(int number)
{
    return "第" + std::to_string(number) + "行";
}

NamedSheet NameColumns(const std::vector<SheetRow>& rows, const std::function<bool(const std::string&)>& known)
{
    NamedSheet sheet;
    if (rows.empty())
        return sheet;
    const SheetRow& header = rows.front();
    sheet.headerRow = header.number;
    // Names are kept by column index, so data cells are matched to names by position, not by their
    // order within the row.
    std::map<std::size_t, std::string> names;  // by column
    for (const SheetCell& cell : header.cells) {
        const std::string name = Trim(*cell.text);
        if (!known(name))
            throw SheetError(RowText(header.number) + "的列名未知：" + name);
        if (!sheet.columns.insert(name).second)
            throw SheetError(RowText(header.number) + "的列名重复：" + name);
        names[cell.column] = name;
    }
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        NamedRow out{row->number, {}};
        for (const SheetCell& cell : row->cells) {
            const auto name = names.find(cell.column);
            if (name == names.end())
                throw SheetError(RowText(row->number) + "第" + std::to_string(cell.column + 1) +
                                 "列有内容，但这一列没有列名");
            out.cells.emplace_back(name->second, *cell.text);
        }
        sheet.rows.push_back(std::move(out));
    }
    return sheet;
}

} // namespace kvnt
