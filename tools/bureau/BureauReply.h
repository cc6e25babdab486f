#pragma once
#include <string>

namespace kvnt::bureau {

// What a command answers. Text and refusals are UTF-8 and go out as GBK; a packet is already
// GBK bytes. A refusal's text carries no mark: the command table adds the command's own. A cut
// reply sends half of its packet and then drops the connection (a fault switch of the tests).
struct BureauReply {
    enum class Kind { Text, Packet, Refusal, Cut };
    Kind kind = Kind::Text;
    std::string body;

    static BureauReply Text(std::string utf8) { return {Kind::Text, std::move(utf8)}; }
    static BureauReply Packet(std::string gbk) { return {Kind::Packet, std::move(gbk)}; }
    static BureauReply Refusal(std::string utf8) { return {Kind::Refusal, std::move(utf8)}; }
    static BureauReply Cut(std::string gbk) { return {Kind::Cut, std::move(gbk)}; }
};

} // namespace kvnt::bureau
