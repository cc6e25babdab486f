/*
 * Reads the first worksheet of an .xlsx file held in memory. The bytes are opened as a zip
 * archive, and the shared-string table is read first because cells index into it. The first
 * sheet's part is then found through workbook.xml and its relationships, and each row of sheetData
 * becomes a SheetRow of filled cells with zero-based columns. Cell texts are shared pointers, so a
 * shared string is stored once however many cells show it, while the text limit still counts it
 * for each cell. Sizes are checked during the read: parts against MaxPartBytes, shown text against
 * MaxSheetText, columns against MaxColumns.
 */
#include "invoicing/XlsxSheet.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

namespace kvnt {
namespace {

// Whatever sizes a file declares, reading it takes bounded memory. No part of a workbook filled
// by hand comes near this; a part is read a piece at a time up to it, never at the size its zip
// entry declares, and its document takes up to some 16 times as much.
constexpr std::size_t MaxPartBytes = 16u << 20;
// Parts are inflated in 64 KB pieces, so the buffer grows only with what is actually read.
constexpr std::size_t ReadPiece = 64u << 10;
// The text all cells show together, a shared string counted for every cell that shows it: each
// row becomes an invoice that holds its own copy.
constexpr std::size_t MaxSheetText = 32u << 20;
constexpr std::size_t MaxColumns = 16384;  // XFD, the last column of a sheet
constexpr std::size_t MaxSignificant = 15;

using Text = std::shared_ptr<const std::string>;

std::string Megabytes(std::size_t bytes)
{
    // Whole megabytes rounded down: 16u << 20 gives "16MB".
    return std::to_string(bytes >> 20) + "MB";
}

struct ZipClose {
    // Closes the archive without writing anything back.
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

Zip OpenZip(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the source neither owns nor frees the bytes, so `bytes` must outlive the
    // archive; ReadXlsxSheet keeps its argument alive for the whole read.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw SheetError("电子表格文件无法读取");
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
        // On failure the archive did not take the source, so it is freed here; on success the
        // archive owns it and zip_discard releases both.
        zip_source_free(source);
        throw SheetError("不是有效的.xlsx电子表格文件");
    }
    return Zip(zip);
}

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A part of the package; nullopt when it is not there.
std::optional<std::string> ReadPart(zip_t* zip, const std::string& name)
{
    // Names are matched exactly, case included, against the archive's entry names.
    const zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    if (index < 0)
        return std::nullopt;
    const std::string tooLarge = "电子表格文件的" + name + "超过" + Megabytes(MaxPartBytes) + "，不能读取";
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        throw SheetError("电子表格文件的" + name + "无法读取");
    // The declared size is only a first check. The read loop enforces the limit again, because an
    // entry may inflate beyond what it declares.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > MaxPartBytes)
        throw SheetError(tooLarge);
    const std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!file)
        throw SheetError("电子表格文件的" + name + "无法读取");
    std::string out;
    std::string piece(ReadPiece, '\0');
    for (;;) {
        const zip_int64_t read = zip_fread(file.get(), piece.data(), piece.size());
        if (read < 0)
            throw SheetError("电子表格文件的" + name + "已损坏");
        if (read == 0)
            return out;
        // Checked before appending, so `out` never holds more than MaxPartBytes.
        if (out.size() + static_cast<std::size_t>(read) > MaxPartBytes)
            throw SheetError(tooLarge);
        out.append(piece, 0, static_cast<std::size_t>(read));
    }
}

pugi::xml_document ParsePart(zip_t* zip, const std::string& name, bool required)
{
    pugi::xml_document doc;
    const std::optional<std::string> text = ReadPart(zip, name);
    // A missing optional part gives an empty document, in which every lookup finds nothing.
    if (!text) {
        if (required)
            throw SheetError("电子表格文件缺少" + name);
        return doc;
    }
    if (!doc.load_buffer(text->data(), text->size()))
        throw SheetError("电子表格文件的" + name + "已损坏");
    return doc;
}

// Elements are matched by local name: a workbook may write its namespaces with prefixes.
std::string_view LocalName(const pugi::xml_node& node)
{
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view name)
{
    // Returns the first matching child only, or a null node when there is none. In pugixml,
    // lookups on a null node return null too, which lets callers chain Child calls.
    for (pugi::xml_node child : parent.children())
        if (LocalName(child) == name)
            return child;
    return {};
}

pugi::xml_attribute Attribute(const pugi::xml_node& node, std::string_view name)
{
    for (pugi::xml_attribute a : node.attributes()) {
        const std::string_view full = a.name();
        const std::size_t colon = full.find(':');
        // Matching by local name lets the sheet's r:id be found as "id".
        if ((colon == std::string_view::npos ? full : full.substr(colon + 1)) == name)
            return a;
    }
    return {};
}

// The text of a string item: its <t>, or the <t> of each run; phonetic hints are no part of it.
std::string ItemText(const pugi::xml_node& item)
{
    std::string text;
    for (pugi::xml_node child : item.children()) {
        // Only t and r children are taken, so phonetic rPh elements are skipped.
        if (LocalName(child) == "t")
            text += child.text().get();
        else if (LocalName(child) == "r")
            text += Child(child, "t").text().get();
    }
    return text;
}

std::vector<Text> SharedStrings(zip_t* zip)
{
    std::vector<Text> strings;
    const pugi::xml_document doc = ParsePart(zip, "xl/sharedStrings.xml", false);
    for (pugi::xml_node item : Child(doc, "sst").children())
        if (LocalName(item) == "si")
            strings.push_back(std::make_shared<const std::string>(ItemText(item)));
    return strings;
}

// The part of the first sheet in the workbook's order, through the workbook's relationships.
std::string FirstSheetPart(zip_t* zip)
{
    const pugi::xml_document book = ParsePart(zip, "xl/workbook.xml", true);
    // The first sheet element in document order, which is the workbook's tab order, not the order
    // of the sheet files.
    const pugi::xml_node sheet = Child(Child(Child(book, "workbook"), "sheets"), "sheet");
    const std::string id = Attribute(sheet, "id").value();
    if (!sheet || id.empty())
        throw SheetError("电子表格文件中没有工作表");
    const pugi::xml_document rels = ParsePart(zip, "xl/_rels/workbook.xml.rels", true);
    for (pugi::xml_node rel : Child(rels, "Relationships").children()) {
        if (id != rel.attribute("Id").value())
            continue;
        const std::string target = rel.attribute("Target").value();
        // An absolute target "/xl/worksheets/sheet1.xml" loses its slash; a relative
        // "worksheets/sheet1.xml" is taken from xl/ and becomes "xl/worksheets/sheet1.xml".
        return target.rfind('/', 0) == 0 ? target.substr(1) : "xl/" + target;
    }
    throw SheetError("电子表格文件中没有工作表");
}

// "C12" -> column 2 (from 0); nullopt for a reference without letters.
std::optional<std::size_t> ColumnOf(std::string_view reference)
{
    std::size_t column = 0;
    std::size_t letters = 0;
    // Letters end at the first non-letter, so the row digits are never read.
    for (char c : reference) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            break;
        // Base 26 with A as 1: "AB" is 1*26+2 = 28, column 27 from 0. "XFD" reaches exactly 16384
        // and passes; "XFE" gives 16385 and is refused.
        column = column * 26 + static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
        if (++letters > 3 || column > MaxColumns)
            throw SheetError("电子表格的单元格引用无效：" + std::string(reference));
    }
    if (letters == 0)
        return std::nullopt;
    return column - 1;
}

// The text of a cell of its own; an error value is refused.
std::string OwnText(const pugi::xml_node& cell, const std::string& type, const std::string& value)
{
    if (type == "inlineStr")
        return ItemText(Child(cell, "is"));
    if (type == "e")
        throw SheetError(std::string("电子表格的单元格") + cell.attribute("r").value() + "是错误值" + value);
    // Any boolean value other than "1" is shown as "0".
    if (type == "b")
        return value == "1" ? "1" : "0";
    if (type == "str")
        return value;
    // Type "n", no type, or any type not handled above is taken as a number.
    return ShownNumber(value);
}

Text CellText(const pugi::xml_node& cell, const std::vector<Text>& shared)
{
    const std::string type = cell.attribute("t").value();
    const std::string value = Child(cell, "v").text().get();
    if (type != "s")
        return std::make_shared<const std::string>(OwnText(cell, type, value));
    char* end = nullptr;
    const unsigned long index = std::strtoul(value.c_str(), &end, 10);
    // The whole value must be consumed as a number, and the index must name an existing shared
    // string.
    if (value.empty() || *end || index >= shared.size())
        throw SheetError(std::string("电子表格的单元格") + cell.attribute("r").value() + "引用了不存在的文本");
    return shared[index];
}

// The filled cells of a row, left to right; `shown` adds up the text they show.
std::vector<SheetCell> RowCells(const pugi::xml_node& row, const std::vector<Text>& shared, std::size_t& shown)
{
    std::vector<SheetCell> cells;
    std::size_t next = 0;
    for (pugi::xml_node cell : row.children()) {
        if (LocalName(cell) != "c")
            continue;
        const char* reference = cell.attribute("r").value();
        // A cell without a usable reference takes the column after the previous cell, or column 0
        // if it is the first.
        const std::size_t column = ColumnOf(reference).value_or(next);
        // Columns must rise strictly, so a repeated or backward reference is refused.
        if (column < next)
            throw SheetError("电子表格的单元格引用无效：" + std::string(reference));
        if (column >= MaxColumns)
            throw SheetError("电子表格的列太多");
        next = column + 1;
        Text text = CellText(cell, shared);
        // A blank cell is dropped only after it has moved `next`, so it still keeps later cells in
        // order.
        if (IsBlankCell(*text))
            continue;
        // `shown` runs across all rows of the sheet, not just this one.
        shown += text->size();
        if (shown > MaxSheetText)
            throw SheetError("电子表格中的文字超过" + Megabytes(MaxSheetText) + "，不能读取");
        cells.push_back({column, std::move(text)});
    }
    return cells;
}

} // namespace

std::vector<SheetRow> ReadXlsxSheet(const std::string& bytes)
{
    const Zip zip = OpenZip(bytes);
    const std::vector<Text> shared = SharedStrings(zip.get());
    const pugi::xml_document sheet = ParsePart(zip.get(), FirstSheetPart(zip.get()), true);
    std::vector<SheetRow> rows;
    int lastNumber = 0;
    std::size_t shown = 0;
    for (pugi::xml_node row : Child(Child(sheet, "worksheet"), "sheetData").children()) {
        if (LocalName(row) != "row")
            continue;
        SheetRow out;
        // A row without r takes the number after the last one. Numbers must rise strictly, so rows
        // 1 then 3 pass and 3 then 2 is refused.
        out.number = row.attribute("r").as_int(lastNumber + 1);
        if (out.number <= lastNumber)
            throw SheetError("电子表格的行号无效：" + std::to_string(out.number));
        lastNumber = out.number;
        out.cells = RowCells(row, shared, shown);
        // Rows with no filled cell are left out; the kept rows keep their sheet numbers, gaps
        // included.
        if (!out.cells.empty())
            rows.push_back(std::move(out));
    }
    return rows;
}

std::string ShownNumber(const std::string& text)
{
    // sign, digits, point, digits, exponent
    std::size_t at = 0;
    bool negative = false;
    // The sign is set aside and put back at the end, so rounding works on the magnitude, half away
    // from zero.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
    }
    std::string whole, fraction;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        whole += text[at++];
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));)
            fraction += text[at++];
    long exponent = 0;
    bool hasExponent = false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        char* end = nullptr;
        exponent = std::strtol(text.c_str() + at + 1, &end, 10);
        hasExponent = end != text.c_str() + at + 1;
        // An "e" with no digits after it moves `at` past the end, so the check below returns the
        // text unchanged.
        at = hasExponent ? static_cast<std::size_t>(end - text.c_str()) : text.size() + 1;
    }
    // Text left after the exponent, no digits at all, or an exponent beyond ±400 means the text is
    // not treated as a number. The bound also limits how many zeros are written out below.
    if (at != text.size() || (whole.empty() && fraction.empty()) || exponent > 400 || exponent < -400)
        return text;
    std::string digits = whole + fraction;
    // Example: "1.2E-3" has whole "1", fraction "2" and exponent -3, so digits "12" with the point
    // after -2 digits.
    long point = static_cast<long>(whole.size()) + exponent;  // decimal point after this many digits
    const std::size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, leading);
    // Example: "0.0012E0" gives digits "00012" with point 1; stripping three zeros leaves "12"
    // with point -2.
    point -= static_cast<long>(leading);
    // A plain number of at most 15 significant digits comes back exactly as written, "007" and
    // "0.1" included.
    if (!hasExponent && digits.size() <= MaxSignificant)
        return text;
    // Only zeros written with an exponent reach here, such as "0E5".
    if (digits.empty())
        return "0";
    if (digits.size() > MaxSignificant) {
        // Example: "0.30000000000000004" has the 17 digits "30000000000000004" with point 0. The
        // 16th digit is "0", so the digits are cut to 15, trailing zeros go, and the result is
        // "0.3".
        const bool up = digits[MaxSignificant] >= '5';
        digits.resize(MaxSignificant);
        for (std::size_t i = digits.size(); up && i-- > 0;) {
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            // A carry through all nines adds a leading 1 and moves the point: 17 nines with point
            // 1 become "1" and 15 zeros with point 2, which are trimmed to "10".
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    // Trailing zeros of the digits count only up to the decimal point.
    while (digits.size() > 1 && digits.back() == '0' && static_cast<long>(digits.size()) > point)
        digits.pop_back();
    std::string out;
    const long size = static_cast<long>(digits.size());
    // With point 0 or less, the result gets a leading "0." and -point zeros: "12" with point -2
    // gives "0.0012". With point at or beyond the digits, zeros are padded: "15" with point 4
    // gives "1500". Otherwise the point goes inside the digits.
    if (point <= 0)
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= size)
        out = digits + std::string(static_cast<std::size_t>(point - size), '0');
    else
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    return negative ? "-" + out : out;
}

} // namespace kvnt
