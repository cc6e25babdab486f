#pragma once
#include <optional>
#include <string>

namespace kvnt {

class DataSet;
class Prompter;
struct DataColumn;

// How a column is written into a packet's (or the offline upload's) column list.
struct WireType {
    const char* type;  // "int", "float", "date" or "string"
    int size;
    int scale;
};
WireType WireTypeOf(const DataColumn& column);

// The CA block of an invoice packet: the signed text, its signature and the issuer.
struct PacketSignature {
    std::string signedText;  // v
    std::string signature;   // g
    std::string issuer;      // u
};

// Packets travel as GBK bytes: these take and give the bytes as they are on the wire.
// Writing returns "" when a value holds an apostrophe or a character without a GBK form (after
// the warning "发现非法字符：" + value) or when no table is open. A two-table packet writes the
// tables that are open, and the ca block when `ca` is given with a non-empty signed text.
std::string WriteOneTablePacket(const DataSet& table, const std::string& tableName,
                                const std::string& action, Prompter& prompter);
std::string WriteTwoTablePacket(const DataSet& main, const DataSet& detail,
                                const std::string& mainName, const std::string& detailName,
                                const std::string& mainAction, const std::string& detailAction,
                                const std::optional<PacketSignature>& ca, Prompter& prompter);

// False when the packet says flag "false" or cannot be read; the table is then left as it was.
bool ReadOneTablePacket(const std::string& packet, DataSet& table);
// True when the document parses (well-formed, GBK or UTF-8, document element `xml`); each
// table is rebuilt as far as its element allows, and one without an element is left alone.
bool ReadTwoTablePacket(const std::string& packet, DataSet& main, DataSet& detail);

} // namespace kvnt
