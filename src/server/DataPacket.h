#pragma once
#include <optional>
#include <string>

namespace kvnt {

class DataSet;
class Prompter;

// The CA block of an invoice packet: the signed text, its signature and the issuer.
struct PacketSignature {
    std::string signedText;  // v
    std::string signature;   // g
    std::string issuer;      // u
};

// Packets travel as GBK bytes: these take and give the bytes as they are on the wire.
// Writing returns "" when a value holds an apostrophe (after the warning "发现非法字符：" + value)
// or when no table is open.
std::string WriteOneTablePacket(const DataSet& table, const std::string& tableName,
                                const std::string& action, Prompter& prompter);
std::string WriteTwoTablePacket(const DataSet& main, const DataSet& detail,
                                const std::string& mainName, const std::string& detailName,
                                const std::string& mainAction, const std::string& detailAction,
                                const std::optional<PacketSignature>& ca, Prompter& prompter);

// False when the packet says flag "false" (table untouched) or cannot be read.
bool ReadOneTablePacket(const std::string& packet, DataSet& table);
// True when the document parses; each table is rebuilt as far as its element allows.
bool ReadTwoTablePacket(const std::string& packet, DataSet& main, DataSet& detail);

} // namespace kvnt
