/*
 * Rebuilds a DataSet from the raw attribute texts of a packet's table element.
 * EncodingFromDeclaration first picks how value bytes are read. A PacketTableBuilder is then
 * driven in order: Start, one AddColumn per `f` element, CreateTable, then for each row either
 * Cell calls followed by EndRow, or RowText, CellEnd per column and AddDecodedRow. Wire types map
 * to column types with default widths, and decoded numeric cells are checked, an empty number
 * becoming null. The builder's columns_, raw_, row_ and ends_ carry state between these calls, and
 * each step returns false at the first refusal.
 */
#include "server/PacketTable.h"

#include "foundation/DataSet.h"

#include <charconv>
#include <cstdint>

namespace kvnt {
namespace {

// Folds only ASCII A–Z, so high bytes of UTF-8 or GBK names must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// "size" is 0 when absent or not a whole number.
int SizeOf(const std::string& text)
{
    // The whole text must parse: "12" gives 12, while "12px", "" or an overflowing number give 0;
    // "-5" parses to -5, which ColumnFor then treats as no size.
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size() ? size : 0;
}

// Any type name other than these four, including an empty one, becomes a text column of the given
// size, or 50 when the size is below 1.
DataColumn ColumnFor(const std::string& wireType, int size)
{
    if (wireType == "int")
        return {{}, ColumnType::Integer, 0, 0};
    if (wireType == "float")
        return {{}, ColumnType::Float, 0, 0};
    if (wireType == "date")
        return {{}, ColumnType::Text, 20, 0};
    if (wireType == "text")
        return {{}, ColumnType::WideText, 0, 0};
    return {{}, ColumnType::Text, size >= 1 ? size : 50, 0};
}

// Position of a row attribute named "c0", "c1", ...; SIZE_MAX for any other name.
std::size_t CellIndex(std::string_view name)
{
    // A lone "c" is refused, and leading zeros are refused so that each index has one spelling:
    // "c0" is 0, but "c01" gives SIZE_MAX.
    if (name.size() < 2 || name[0] != 'c' || (name[1] == '0' && name.size() > 2))
        return SIZE_MAX;
    std::size_t index = 0;
    for (const char c : name.substr(1)) {
        // Stops before index * 10 + 9 could wrap; such a name gets SIZE_MAX, which Cell ignores as
        // lying beyond every column.
        if (c < '0' || c > '9' || index > SIZE_MAX / 20)
            return SIZE_MAX;
        index = index * 10 + std::size_t(c - '0');
    }
    return index;
}

std::size_t SkipDigits(std::string_view text, std::size_t i)
{
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i;
}

std::size_t SkipSign(std::string_view text, std::size_t i)
{
    return i < text.size() && (text[i] == '+' || text[i] == '-') ? i + 1 : i;
}

// [sign] digits, within 32 bits.
bool IsInteger(std::string_view text)
{
    // A sign with no digits fails here, as "+" and "-" do.
    const std::size_t first = SkipSign(text, 0);
    if (first == text.size() || SkipDigits(text, first) != text.size())
        return false;
    // The cap 2147483648 is the magnitude of the lowest int: "-2147483648" passes, "2147483648"
    // fails at the last check, and a longer digit run stops early, so value never overflows.
    long long value = 0;  // at most ten digits matter; more is out of range anyway
    for (std::size_t i = first; i < text.size(); ++i)
        if ((value = value * 10 + (text[i] - '0')) > 2147483648LL)
            return false;
    return text[0] == '-' || value <= 2147483647LL;
}

// [sign] digits [. digits] [e [sign] digits], with a digit somewhere before any exponent; a
// number written with an exponent must also lie within the range of a double.
bool IsDecimal(std::string_view text)
{
    const std::size_t first = SkipSign(text, 0);
    std::size_t i = SkipDigits(text, first);
    bool digits = i > first;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = i + 1;
        i = SkipDigits(text, fraction);
        digits = digits || i > fraction;
    }
    if (!digits)
        return false;
    // Without an exponent there is no range check, so a long digit string passes; ".5" and "5."
    // pass, "." fails at the digits check above.
    if (i == text.size())
        return true;
    if (text[i] != 'e' && text[i] != 'E')
        return false;
    const std::size_t exponent = SkipSign(text, i + 1);
    if (exponent == text.size() || SkipDigits(text, exponent) != text.size())
        return false;
    double value = 0;
    const std::string_view number = text.substr(text[0] == '+' ? 1 : 0);  // from_chars takes only '-'
    return std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc();
}

// Whether a cell's text suits its column: numbers must read as numbers, and an empty number is null.
bool CheckCell(ColumnType type, std::string_view text, bool& null)
{
    // Text, wide text and date columns take any text; only Integer and Float cells are checked.
    null = false;
    if (type != ColumnType::Integer && type != ColumnType::Float)
        return true;
    if (text.empty()) {
        null = true;
        return true;
    }
    return type == ColumnType::Integer ? IsInteger(text) : IsDecimal(text);
}

} // namespace

bool EncodingFromDeclaration(std::string_view declared, PacketEncoding& encoding)
{
    // The comparison is ASCII case-insensitive, so "utf-8" also counts as UTF-8.
    if (declared.empty() || EqualsIgnoringCase(declared, "UTF-8")) {
        encoding = PacketEncoding::Utf8;
        return true;
    }
    // The encoding is set to Gbk even for an unknown name that returns false, so the caller must
    // check the result.
    encoding = PacketEncoding::Gbk;
    return EqualsIgnoringCase(declared, "GBK") || EqualsIgnoringCase(declared, "GB2312") ||
           EqualsIgnoringCase(declared, "CP936");
}

PacketTableBuilder::PacketTableBuilder(PacketEncoding encoding, DataSet& table) : encoding_(encoding), table_(table)
{
}

bool PacketTableBuilder::Decode(std::optional<std::string_view> raw, std::string& text) const
{
    text.clear();
    // An absent attribute is refused; text is cleared first, so it is left empty on failure.
    return raw && AppendAttributeText(*raw, encoding_, text);
}

bool PacketTableBuilder::Start(std::optional<std::string_view> tableName, std::optional<std::string_view> flag)
{
    std::string name, flagText;
    // A present flag must decode and must not be exactly "false"; "FALSE" or "0" pass. The table
    // is renamed and closed only after these checks.
    if (!Decode(tableName, name) || (flag && (!Decode(flag, flagText) || flagText == "false")))
        return false;
    table_.tableName = std::move(name);
    table_.Close();
    return true;
}

bool PacketTableBuilder::AddColumn(std::optional<std::string_view> name, std::optional<std::string_view> type,
                                   std::optional<std::string_view> size)
{
    std::string nameText, typeText, sizeText;
    // An absent size leaves sizeText empty, which SizeOf reads as 0.
    if (!Decode(name, nameText) || !Decode(type, typeText) || (size && !Decode(size, sizeText)))
        return false;
    // ColumnFor builds the column with an empty name, so the decoded name is moved in afterwards.
    columns_.push_back(ColumnFor(typeText, SizeOf(sizeText)));
    columns_.back().name = std::move(nameText);
    return true;
}

bool PacketTableBuilder::CreateTable()
{
    if (columns_.empty())
        return false;
    // The columns are moved into the table; raw_ and ends_ then get one entry per defined column.
    table_.Define(std::move(columns_));
    raw_.assign(table_.Columns().size(), {});
    ends_.assign(raw_.size(), {});
    return true;
}

bool PacketTableBuilder::Cell(std::string_view name, std::string_view raw)
{
    // A name that is not "cN", or whose N is at or beyond the column count, is skipped as success.
    const std::size_t i = CellIndex(name);
    if (i >= raw_.size())
        return true;  // not a cell of this table
    // The parser lets a name repeat; a cell given twice is not XML, and which one was meant is unknown.
    if (raw_[i].data())
        return false;
    // An empty value with null data is stored as "" so that it still counts as given.
    raw_[i] = raw.data() ? raw : std::string_view("");
    return true;
}

bool PacketTableBuilder::EndRow()
{
    // Every column must have been given. Room is three bytes per raw byte: cells "ab" and "&lt;"
    // need 3*2 + 3*4 = 18.
    std::size_t room = 0;
    for (const std::string_view raw : raw_) {
        if (!raw.data())
            return false;
        room += kMaxTextGrowth * raw.size();
    }
    char* out = RowText(room);
    // Cells are decoded end to end into the room; each entry is reset to null so the next row
    // starts with no cells given.
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        if (!(out = DecodeAttributeText(raw_[i], encoding_, out)))
            return false;
        CellEnd(i, out);
        raw_[i] = {};
    }
    return AddDecodedRow();
}

char* PacketTableBuilder::RowText(std::size_t room)
{
    // row_ is kept because CellEnd offsets and AddDecodedRow slices are measured from it.
    return row_ = table_.RowRoom(room);
}

bool PacketTableBuilder::AddDecodedRow()
{
    const std::vector<DataColumn>& columns = table_.Columns();
    std::size_t start = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Cell i runs from the previous end to its own: ends 3 and 5 give [0,3) and [3,5).
        // CheckCell writes the null flag straight into ends_, and the row is appended only when
        // every cell passes.
        if (!CheckCell(columns[i].type, std::string_view(row_ + start, ends_[i].end - start), ends_[i].null))
            return false;
        start = ends_[i].end;
    }
    table_.AppendRoomRow(ends_);
    return true;
}

} // namespace kvnt
