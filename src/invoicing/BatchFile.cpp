/*
 * Turns the bytes of a batch file into invoices: sheet rows (xlsx or csv) are named by their
 * header row, and JSON lines by their keys. Each filled row then joins the invoice of its trimmed
 * ID, and invoices keep the order in which their IDs first appear. The first row of an ID supplies
 * the page fields, and each row that fills a line field adds a checked line. Once all rows are in,
 * each invoice's content text is replaced by its digest, and Complete pads its lines or records a
 * problem. A file of the wrong shape throws SheetError naming the row; a problem of one invoice is
 * kept on that invoice.
 */
#include "invoicing/BatchFile.h"

#include "foundation/Helpers.h"
#include "foundation/HexText.h"
#include "invoicing/CsvRows.h"
#include "invoicing/DraftFields.h"
#include "values/InvoiceKind.h"
#include "invoicing/XlsxSheet.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace kvnt {
namespace {

// Both a column name and a JSON key; ParseBatchFile groups rows by its value and AddRow leaves it
// out of the content digest.
constexpr const char* IdColumn = "ID";

using Json = nlohmann::json;

// A row with its cells under their column names; only filled cells.
struct NamedRow {
    int number = 0;
    std::vector<std::pair<std::string, std::string>> cells;
};

// Row numbers are the file's own (header included, or the JSON line), so a message points at what
// the person sees.
std::string RowText(int number)
{
    return "第" + std::to_string(number) + "行";
}

// Accepts exactly the names of BatchColumns: ID, the page fields and the line fields.
bool IsColumn(const std::string& name)
{
    const std::vector<std::string> names = BatchColumns();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<NamedRow> NameCells(const std::vector<SheetRow>& rows)
{
    if (rows.empty())
        return {};
    const SheetRow& header = rows.front();
    std::map<std::size_t, std::string> names;  // by column
    std::set<std::string> seen;
    for (const SheetCell& cell : header.cells) {
        // Header names are trimmed, so " ID " still counts as the ID column; data values further
        // down are kept untrimmed.
        const std::string name = Trim(*cell.text);
        if (!IsColumn(name))
            throw SheetError(RowText(header.number) + "的列名未知：" + name);
        if (!seen.insert(name).second)
            throw SheetError(RowText(header.number) + "的列名重复：" + name);
        // Keyed by column index, so a data cell is named by where it stands and not by its order
        // in the row.
        names[cell.column] = name;
    }
    if (!seen.count(IdColumn))
        throw SheetError(RowText(header.number) + "没有ID列");
    std::vector<NamedRow> named;
    // Skips the header row; a sheet with only a header gives no rows and so no invoices.
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        NamedRow out{row->number, {}};
        for (const SheetCell& cell : row->cells) {
            const auto name = names.find(cell.column);
            // A filled cell under a blank or absent header is refused rather than dropped, so no
            // value is lost without notice.
            if (name == names.end())
                throw SheetError(RowText(row->number) + "第" + std::to_string(cell.column + 1) +
                                 "列有内容，但这一列没有列名");
            out.cells.emplace_back(name->second, *cell.text);
        }
        named.push_back(std::move(out));
    }
    return named;
}

std::string ValueText(const Json& value, int line, const std::string& name)
{
    if (value.is_string())
        return value.get<std::string>();
    // A JSON number keeps the text nlohmann writes for it, e.g. 3 becomes "3" and 12.5 becomes
    // "12.5".
    if (value.is_number())
        return value.dump();
    throw SheetError(RowText(line) + "的" + name + "必须是文本或数字");
}

// One object's fields as cells; a name outside `allowed` is refused.
void AddCells(const Json& object, NamedRow& row, bool (*allowed)(const std::string&), const std::string& where)
{
    if (!object.is_object())
        throw SheetError(RowText(row.number) + "的" + where + "必须是JSON对象");
    for (const auto& item : object.items()) {
        // The nested lines array is handled by JsonLineRows, and only at the top level; a "lines"
        // key inside a line is refused like any other unknown key.
        if (item.key() == "lines" && where == "内容")
            continue;
        if (!allowed(item.key()))
            throw SheetError(RowText(row.number) + "的" + where + "中有未知字段：" + item.key());
        const std::string value = ValueText(item.value(), row.number, item.key());
        // A blank value adds no cell, just as an empty sheet cell would not; an object of only
        // blank values gives a row with no cells, which is later skipped.
        if (!Trim(value).empty())
            row.cells.emplace_back(item.key(), value);
    }
}

bool IsLineColumn(const std::string& name)
{
    const std::vector<std::string> names = LineFieldNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A JSON line: a row of the sheet, or a draft whose lines become rows of their own.
std::vector<NamedRow> JsonLineRows(const std::string& text, int number)
{
    Json object;
    try {
        object = Json::parse(text);
    } catch (const Json::exception& e) {
        throw SheetError(RowText(number) + "不是有效的JSON：" + e.what());
    }
    // The top-level fields and the first element of lines share one row, so
    // {"ID":"A",…,"lines":[x,y]} gives two rows: the page fields with x, then the ID with y.
    NamedRow first{number, {}};
    AddCells(object, first, IsColumn, "内容");
    std::vector<NamedRow> rows{first};
    if (!object.is_object() || !object.contains("lines"))
        return rows;
    const Json& lines = object["lines"];
    if (!lines.is_array())
        throw SheetError(RowText(number) + "的lines必须是数组");
    // Points into first, which outlives the loop, so each later line row gets a copy of the same
    // ID cell and groups with the draft.
    const auto id = std::find_if(first.cells.begin(), first.cells.end(), [](const auto& c) { return c.first == IdColumn; });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every row of one JSON line carries that line's number; a reference from emplace_back is
        // used only within its own iteration.
        NamedRow& line = i == 0 ? rows.front() : rows.emplace_back(NamedRow{number, {}});
        if (i > 0 && id != first.cells.end())
            line.cells.push_back(*id);
        AddCells(lines[i], line, IsLineColumn, "明细行");
    }
    return rows;
}

std::vector<NamedRow> JsonLines(const std::string& bytes)
{
    std::vector<NamedRow> rows;
    std::istringstream in(bytes);
    std::string text;
    // Blank lines are skipped but still counted, so numbers match the file's lines.
    for (int number = 1; std::getline(in, text); ++number) {
        if (Trim(text).empty())
            continue;
        for (NamedRow& row : JsonLineRows(text, number))
            rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<NamedRow> NamedRows(const std::string& bytes, BatchFormat format)
{
    switch (format) {
    case BatchFormat::Xlsx:
        return NameCells(ReadXlsxSheet(bytes));
    case BatchFormat::Csv:
        return NameCells(ReadCsvRows(bytes));
    case BatchFormat::JsonLines:
        // Leaves the switch so that the JSON path is the fallback after it.
        break;
    }
    return JsonLines(bytes);
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw SheetError("文件摘要无法计算");
    // The digest is as many bytes as EVP_Digest reports, 32 for SHA-256, so the hex text is 64
    // characters.
    return ToHex(std::string(reinterpret_cast<const char*>(digest), size));
}

// Builds up the content as name, 0x1F, value, 0x1E for each non-ID cell and 0x1D after each row,
// so that moving a value to another column or row changes the digest.
void AddRow(BatchInvoice& invoice, const NamedRow& row, bool first)
{
    invoice.rows.push_back(row.number);
    DraftLine line;
    for (const auto& [name, value] : row.cells) {
        if (name != IdColumn)
            invoice.content += name + '\x1f' + value + '\x1e';
        // A cell SetLineField takes marks the row's line as checked; any other cell sets a page
        // field, but only on the first row of the ID, so page fields on later rows are ignored.
        if (SetLineField(line, name, value))
            line.checked = true;
        else if (first)
            SetPageField(invoice.draft, name, value);
    }
    if (line.checked)
        invoice.draft.lines.push_back(std::move(line));
    invoice.content += '\x1d';
}

// The kind decides how many lines a page holds.
void Complete(BatchInvoice& invoice)
{
    // An invoice with a problem keeps its unpadded draft; BatchIssuing refuses it before it is
    // sent.
    const InvoiceKind* kind = FindKind(invoice.draft.FPZL_DM);
    if (!kind || !kind->Issuable()) {
        invoice.problem = "FPZL_DM不是可以开具的发票种类：" + invoice.draft.FPZL_DM;
        return;
    }
    const auto lines = static_cast<std::size_t>(kind->maxLines);
    if (invoice.draft.lines.size() > lines) {
        invoice.problem = "明细行超过" + std::to_string(lines) + "行";
        return;
    }
    // Pads with unchecked default lines up to the kind's page size, e.g. 2 rows of a kind with 6
    // lines give 2 checked lines and 4 empty ones.
    invoice.draft.lines.resize(lines);
}

} // namespace

BatchFormat BatchFormatOf(const std::string& path)
{
    std::string lower = path;
    // Lowercasing makes the ending check case-blind, so "Plan.CSV" is read as CSV.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::pair<const char*, BatchFormat> endings[] = {
        {".xlsx", BatchFormat::Xlsx}, {".csv", BatchFormat::Csv}, {".jsonl", BatchFormat::JsonLines},
        {".ndjson", BatchFormat::JsonLines}};
    for (const auto& [ending, format] : endings) {
        const std::string_view e(ending);
        // The name must be longer than the ending, so a bare ".csv" is refused.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return format;
    }
    throw SheetError("批量开票文件必须是.xlsx、.csv或.jsonl文件：" + path);
}

BatchFile ParseBatchFile(const std::string& bytes, BatchFormat format)
{
    BatchFile file;
    // The whole file's digest keys the ledger, so any change to its bytes makes it a new file
    // there.
    file.digest = Sha256Hex(bytes);
    std::map<std::string, std::size_t> byId;
    for (const NamedRow& row : NamedRows(bytes, format)) {
        const auto id = std::find_if(row.cells.begin(), row.cells.end(), [](const auto& c) { return c.first == IdColumn; });
        if (id == row.cells.end()) {
            // A row with no filled cells (an empty sheet row, or a JSON object of blank values) is
            // passed over; a filled row without an ID stops the whole file.
            if (row.cells.empty())
                continue;
            throw SheetError(RowText(row.number) + "没有ID");
        }
        const std::string key = Trim(id->second);
        // try_emplace keeps the first index for an ID, so rows of one ID join one invoice even
        // when they are not next to each other.
        const auto [at, added] = byId.try_emplace(key, file.invoices.size());
        if (added)
            file.invoices.push_back(BatchInvoice{key, {}, {}, {}, {}});
        AddRow(file.invoices[at->second], row, added);
    }
    for (BatchInvoice& invoice : file.invoices) {
        // Hashing only after every row is added, so the digest covers all rows of the ID.
        invoice.content = Sha256Hex(invoice.content);
        Complete(invoice);
    }
    return file;
}

BatchFile ReadBatchFile(const std::string& path)
{
    // The ending is checked before the file is opened, so an unsupported name is refused even if
    // the file does not exist.
    const BatchFormat format = BatchFormatOf(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SheetError("批量开票文件无法读取：" + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Reaching the end of the input is expected; any other bad state of the input counts as
    // unreadable.
    if (!in.good() && !in.eof())
        throw SheetError("批量开票文件无法读取：" + path);
    return ParseBatchFile(bytes.str(), format);
}

std::vector<std::string> BatchColumns()
{
    // IsColumn builds on this list, so a name added to the page or line fields becomes a valid
    // column too.
    std::vector<std::string> names{IdColumn};
    for (const std::vector<std::string>& part : {PageFieldNames(), LineFieldNames()})
        names.insert(names.end(), part.begin(), part.end());
    return names;
}

} // namespace kvnt
