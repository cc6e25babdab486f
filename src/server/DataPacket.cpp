#include "server/DataPacket.h"

#include "foundation/DataSet.h"
#include "foundation/Prompter.h"
#include "server/PacketText.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace kvnt {
namespace {

const std::string kIllegalCharacter = "发现非法字符：";

// ---- writing ----------------------------------------------------------------------------

struct WireType {
    const char* type;
    int size;
    int scale;
};

WireType WireTypeOf(const DataColumn& column)
{
    const int sizeOr8 = column.size != 0 ? column.size : 8;
    switch (column.type) {
    case ColumnType::Integer:
    case ColumnType::Boolean:
        return {"int", sizeOr8, 0};
    case ColumnType::Float:
    case ColumnType::Currency:
    case ColumnType::Decimal:
        return {"float", column.precision, column.size};
    case ColumnType::Date:
    case ColumnType::DateTime:
        return {"date", sizeOr8, 0};
    case ColumnType::Text:
    case ColumnType::WideText:
        break;
    }
    return {"string", sizeOr8, 0};
}

// Everything one packet being written needs at hand.
struct PacketWriter {
    explicit PacketWriter(Prompter& p) : prompter(p)
    {
        pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "GBK";
        root = doc.append_child("xml");
    }

    // The GBK form of `text` in `gbk`; a text without one is refused like an illegal character.
    bool ToGbk(std::string_view text)
    {
        gbk.clear();
        if (AppendGbk(text, gbk))
            return true;
        prompter.ShowSystemWarning(kIllegalCharacter + std::string(text));
        return false;
    }

    bool SetAttribute(pugi::xml_node node, const char* name, std::string_view text)
    {
        if (!ToGbk(text))
            return false;
        node.append_attribute(name).set_value(gbk.data(), gbk.size());
        return true;
    }

    bool AddTextElement(pugi::xml_node parent, const char* name, std::string_view text)
    {
        if (!ToGbk(text))
            return false;
        parent.append_child(name).text().set(gbk.data(), gbk.size());
        return true;
    }

    std::string Finish()
    {
        struct StringWriter : pugi::xml_writer {
            std::string text;
            void write(const void* data, std::size_t size) override
            {
                text.append(static_cast<const char*>(data), size);
            }
        } out;
        // The values are GBK bytes already: "UTF-8" output passes them through unchanged.
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return std::move(out.text);
    }

    Prompter& prompter;
    pugi::xml_document doc;
    pugi::xml_node root;
    std::string gbk;  // reused for every value
};

bool WriteColumns(PacketWriter& writer, pugi::xml_node fs, const DataSet& table,
                  const std::vector<std::string>& ids)
{
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const DataColumn& column = table.Columns()[i];
        const WireType wire = WireTypeOf(column);
        pugi::xml_node f = fs.append_child("f");
        f.append_attribute("id") = ids[i].c_str();
        if (!writer.SetAttribute(f, "name", column.name))
            return false;
        f.append_attribute("type") = wire.type;
        f.append_attribute("size") = wire.size;
        f.append_attribute("scale") = wire.scale;
    }
    return true;
}

bool WriteRows(PacketWriter& writer, pugi::xml_node rs, const DataSet& table, const std::vector<std::string>& ids)
{
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
        pugi::xml_node r = rs.append_child("r");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string_view value = table.View(row, i);  // a null cell reads ""
            if (value.find('\'') != std::string_view::npos) {
                writer.prompter.ShowSystemWarning(kIllegalCharacter + std::string(value));
                return false;
            }
            if (!writer.ToGbk(value))
                return false;
            if (!r.append_attribute(ids[i].c_str()).set_value(writer.gbk.data(), writer.gbk.size()))
                writer.prompter.ShowSystemWarning(kIllegalCharacter + std::string(value));
        }
    }
    return true;
}

// One table as element `name` ("data", "mainData" or "subData"); false when the packet is abandoned.
bool WriteTable(PacketWriter& writer, const char* name, const DataSet& table, const std::string& tableName,
                const std::string& action)
{
    pugi::xml_node element = writer.root.append_child(name);
    element.append_attribute("flag") = "true";
    if (!writer.SetAttribute(element, "tbname", tableName) || !writer.SetAttribute(element, "action", action))
        return false;
    std::vector<std::string> ids;
    ids.reserve(table.Columns().size());
    for (std::size_t i = 0; i < table.Columns().size(); ++i)
        ids.push_back("c" + std::to_string(i));
    return WriteColumns(writer, element.append_child("fs"), table, ids) &&
           WriteRows(writer, element.append_child("rs"), table, ids);
}

bool WriteSignature(PacketWriter& writer, const PacketSignature& ca)
{
    pugi::xml_node block = writer.root.append_child("ca");
    return writer.AddTextElement(block, "v", ca.signedText) && writer.AddTextElement(block, "g", ca.signature) &&
           writer.AddTextElement(block, "u", ca.issuer);
}

// ---- reading ----------------------------------------------------------------------------

// A parsed packet: the document element `xml` and how its values are encoded.
struct ParsedPacket {
    pugi::xml_document doc;
    pugi::xml_node root;
    PacketEncoding encoding = PacketEncoding::Gbk;
};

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

// GBK as declared (its subset GB2312 and its code-page name included); without a declared
// encoding XML means UTF-8. Any other encoding cannot be read.
bool ReadDeclaredEncoding(const pugi::xml_document& doc, PacketEncoding& encoding)
{
    const pugi::xml_node first = doc.first_child();
    const std::string_view declared =
        first.type() == pugi::node_declaration ? first.attribute("encoding").value() : "";
    if (declared.empty() || EqualsIgnoringCase(declared, "UTF-8")) {
        encoding = PacketEncoding::Utf8;
        return true;
    }
    encoding = PacketEncoding::Gbk;
    return EqualsIgnoringCase(declared, "GBK") || EqualsIgnoringCase(declared, "GB2312") ||
           EqualsIgnoringCase(declared, "CP936");
}

bool Parse(const std::string& text, ParsedPacket& packet)
{
    // The bytes are parsed as they are and nothing inside values is expanded: DecodeAttributeText
    // resolves each value and its encoding in one pass (see PacketText.cpp for why GBK bytes
    // cannot disturb the markup).
    const pugi::xml_parse_result result =
        packet.doc.load_buffer(text.data(), text.size(), pugi::parse_declaration, pugi::encoding_utf8);
    if (!result || !ReadDeclaredEncoding(packet.doc, packet.encoding))
        return false;
    packet.root = packet.doc.document_element();
    return std::strcmp(packet.root.name(), "xml") == 0;
}

// The text of a required attribute; false when it is missing or unreadable.
bool AttributeText(pugi::xml_node node, const char* name, PacketEncoding encoding, std::string& text)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    text.clear();
    return attribute && AppendAttributeText(attribute.value(), encoding, text);
}

// "size" is 0 when absent or not a whole number.
int SizeOf(const std::string& text)
{
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size() ? size : 0;
}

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

bool ReadColumns(pugi::xml_node fs, PacketEncoding encoding, std::vector<DataColumn>& columns)
{
    if (!fs)
        return false;
    std::string name, type, size;
    for (pugi::xml_node f : fs.children()) {
        if (f.type() != pugi::node_element || !AttributeText(f, "name", encoding, name) ||
            !AttributeText(f, "type", encoding, type))
            return false;
        const bool sized = f.attribute("size");
        if (sized && !AttributeText(f, "size", encoding, size))
            return false;
        columns.push_back(ColumnFor(type, sized ? SizeOf(size) : 0));
        columns.back().name = name;
    }
    return !columns.empty();
}

// Position of a row attribute named "c0", "c1", ...; SIZE_MAX for any other name.
std::size_t CellIndex(const char* name)
{
    if (name[0] != 'c' || name[1] < '0' || name[1] > '9' || (name[1] == '0' && name[2] != '\0'))
        return SIZE_MAX;
    std::size_t index = 0;
    for (const char* p = name + 1; *p; ++p) {
        if (*p < '0' || *p > '9' || index > SIZE_MAX / 20)
            return SIZE_MAX;
        index = index * 10 + std::size_t(*p - '0');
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
    const std::size_t first = SkipSign(text, 0);
    if (first == text.size() || SkipDigits(text, first) != text.size())
        return false;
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

// A cell's text as the column takes it: numbers must read as numbers, and an empty number is null.
bool TakeCell(ColumnType type, std::string_view text, std::optional<std::string_view>& cell)
{
    cell = text;
    if (type != ColumnType::Integer && type != ColumnType::Float)
        return true;
    if (text.empty()) {
        cell.reset();
        return true;
    }
    return type == ColumnType::Integer ? IsInteger(text) : IsDecimal(text);
}

bool ReadRows(pugi::xml_node rs, PacketEncoding encoding, DataSet& table)
{
    if (!rs)
        return false;
    const std::vector<DataColumn>& columns = table.Columns();
    const std::size_t count = columns.size();
    std::vector<const char*> raw(count);
    std::vector<std::size_t> ends(count);
    std::vector<std::optional<std::string_view>> cells(count);
    std::string text;  // one row's texts end to end, in its first `used` bytes
    pugi::xml_node next;
    for (pugi::xml_node r = rs.first_child(); r; r = next) {
        next = r.next_sibling();
        if (r.type() != pugi::node_element)
            return false;
        // One pass over the attributes whatever their number or order. The parser lets a name
        // repeat; a cell given twice is not XML, and which one was meant is unknown.
        std::fill(raw.begin(), raw.end(), nullptr);
        for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute()) {
            const std::size_t i = CellIndex(a.name());
            if (i >= count)
                continue;
            if (raw[i])
                return false;
            raw[i] = a.value();
        }
        std::size_t used = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!raw[i])
                return false;
            const std::string_view value(raw[i]);
            if (text.size() < used + kMaxTextGrowth * value.size())
                text.resize(2 * (used + kMaxTextGrowth * value.size()));
            const char* end = DecodeAttributeText(value, encoding, text.data() + used);
            if (!end)
                return false;
            used = ends[i] = static_cast<std::size_t>(end - text.data());
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t start = i == 0 ? 0 : ends[i - 1];
            if (!TakeCell(columns[i].type, std::string_view(text).substr(start, ends[i] - start), cells[i]))
                return false;
        }
        table.AppendRow(cells);
        // A row read goes back to the heap at once, so the table grows into the memory its
        // markup held. Only a childless one: the parser frees children recursively.
        if (!r.first_child())
            rs.remove_child(r);
    }
    return true;
}

// Rebuilds `table` from one table element; false at the first error, the table then being left
// as far as the read got. A packet flagged "false" leaves the table untouched.
bool ReadTable(pugi::xml_node element, PacketEncoding encoding, DataSet& table)
{
    std::string tableName, flag;
    if (!element || !AttributeText(element, "tbname", encoding, tableName))
        return false;
    if (element.attribute("flag") && (!AttributeText(element, "flag", encoding, flag) || flag == "false"))
        return false;
    table.tableName = std::move(tableName);
    table.Close();
    std::vector<DataColumn> columns;
    if (!ReadColumns(element.child("fs"), encoding, columns))
        return false;
    table.Define(std::move(columns));
    return ReadRows(element.child("rs"), encoding, table);
}

} // namespace

std::string WriteOneTablePacket(const DataSet& table, const std::string& tableName, const std::string& action,
                                Prompter& prompter)
{
    if (!table.IsOpen())
        return {};
    PacketWriter writer(prompter);
    if (!WriteTable(writer, "data", table, tableName, action))
        return {};
    return writer.Finish();
}

std::string WriteTwoTablePacket(const DataSet& main, const DataSet& detail, const std::string& mainName,
                                const std::string& detailName, const std::string& mainAction,
                                const std::string& detailAction, const std::optional<PacketSignature>& ca,
                                Prompter& prompter)
{
    if (!main.IsOpen() && !detail.IsOpen())
        return {};
    PacketWriter writer(prompter);
    if (main.IsOpen() && !WriteTable(writer, "mainData", main, mainName, mainAction))
        return {};
    if (detail.IsOpen() && !WriteTable(writer, "subData", detail, detailName, detailAction))
        return {};
    if (ca && !ca->signedText.empty() && !WriteSignature(writer, *ca))
        return {};
    return writer.Finish();
}

bool ReadOneTablePacket(const std::string& packet, DataSet& table)
{
    // Built aside and moved in only when whole: a failed read leaves the table as it was.
    try {
        ParsedPacket parsed;
        DataSet rebuilt;
        if (!Parse(packet, parsed) || !ReadTable(parsed.root.child("data"), parsed.encoding, rebuilt))
            return false;
        table = std::move(rebuilt);
        return true;
    } catch (const std::exception&) {
        return false;  // no memory for it, or a column name given twice
    }
}

bool ReadTwoTablePacket(const std::string& packet, DataSet& main, DataSet& detail)
{
    ParsedPacket parsed;
    try {
        if (!Parse(packet, parsed))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    for (auto [name, table] : {std::pair{"mainData", &main}, std::pair{"subData", &detail}}) {
        try {
            ReadTable(parsed.root.child(name), parsed.encoding, *table);
        } catch (const std::exception&) {
            // the table stays as far as its read got, as after any other error in it
        }
    }
    return true;
}

} // namespace kvnt
