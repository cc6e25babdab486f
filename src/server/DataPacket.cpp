#include "server/DataPacket.h"

#include "foundation/DataSet.h"
#include "foundation/Prompter.h"
#include "server/PacketScanner.h"
#include "server/PacketTable.h"
#include "server/PacketText.h"

#include <pugixml.hpp>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kvnt {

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

namespace {

const std::string kIllegalCharacter = "发现非法字符：";

// ---- writing ----------------------------------------------------------------------------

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

bool Parse(const std::string& text, ParsedPacket& packet)
{
    // The bytes are parsed as they are and nothing inside values is expanded: DecodeAttributeText
    // resolves each value and its encoding in one pass (see PacketText.cpp for why GBK bytes
    // cannot disturb the markup).
    const pugi::xml_parse_result result =
        packet.doc.load_buffer(text.data(), text.size(), pugi::parse_declaration, pugi::encoding_utf8);
    if (!result)
        return false;
    const pugi::xml_node first = packet.doc.first_child();
    const char* declared = first.type() == pugi::node_declaration ? first.attribute("encoding").value() : "";
    if (!EncodingFromDeclaration(declared, packet.encoding))
        return false;
    packet.root = packet.doc.document_element();
    return std::strcmp(packet.root.name(), "xml") == 0;
}

std::optional<std::string_view> Attribute(pugi::xml_node node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? std::optional<std::string_view>(attribute.value()) : std::nullopt;
}

bool ReadColumns(pugi::xml_node fs, PacketTableBuilder& builder)
{
    if (!fs)
        return false;
    for (pugi::xml_node f : fs.children())
        if (f.type() != pugi::node_element ||
            !builder.AddColumn(Attribute(f, "name"), Attribute(f, "type"), Attribute(f, "size")))
            return false;
    return builder.CreateTable();
}

bool ReadRows(pugi::xml_node rs, PacketTableBuilder& builder)
{
    if (!rs)
        return false;
    pugi::xml_node next;
    for (pugi::xml_node r = rs.first_child(); r; r = next) {
        next = r.next_sibling();
        if (r.type() != pugi::node_element)
            return false;
        for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute())
            if (!builder.Cell(a.name(), a.value()))
                return false;
        if (!builder.EndRow())
            return false;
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
    PacketTableBuilder builder(encoding, table);
    return element && builder.Start(Attribute(element, "tbname"), Attribute(element, "flag")) &&
           ReadColumns(element.child("fs"), builder) && ReadRows(element.child("rs"), builder);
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
    // Built aside and moved in only when whole: a failed read leaves the table as it was. Packets
    // of the usual shape are read in one pass; the document reader decides every other one.
    try {
        DataSet rebuilt;
        const ScanTarget target{"data", &rebuilt};
        if (ScanPacket(packet, {&target, 1})) {
            table = std::move(rebuilt);
            return true;
        }
        rebuilt = DataSet();
        ParsedPacket parsed;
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
    {
        DataSet mainRead, detailRead;
        const ScanTarget targets[] = {{"mainData", &mainRead}, {"subData", &detailRead}};
        if (ScanPacket(packet, targets)) {
            main = std::move(mainRead);
            detail = std::move(detailRead);
            return true;
        }
    }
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
