#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace kvnt {

// GBK <-> Unicode by table lookup for the bulk text of packets, where one converter call per
// value would cost more than parsing the whole document. The tables are filled once from
// TextCodec, so they agree with it on every character they hold.
class GbkTable {
public:
    static const GbkTable& Instance();

    // UTF-8 form of the GBK character lead·trail (or of the single byte `lead` when trail is
    // 0): size() == 0 when the bytes are no GBK character.
    struct Utf8Char {
        std::uint8_t size = 0;
        char bytes[3] = {};
    };
    const Utf8Char& Decode(unsigned char lead, unsigned char trail) const
    {
        return decode_[(static_cast<unsigned>(lead) << 8) | trail];
    }
    // GBK bytes of a Unicode character below U+10000, high byte first (one byte: high byte 0);
    // 0 when the table does not hold it.
    std::uint16_t Encode(char32_t codePoint) const
    {
        return codePoint < encode_.size() ? encode_[codePoint] : 0;
    }

private:
    GbkTable();
    void FillLead(unsigned char lead);
    void FillOne(std::uint16_t code);
    void Store(std::uint16_t code, const char* utf8, std::size_t size);

    std::vector<Utf8Char> decode_;       // by lead << 8 | trail; single bytes at trail 0
    std::vector<std::uint16_t> encode_;  // by code point
};

} // namespace kvnt
