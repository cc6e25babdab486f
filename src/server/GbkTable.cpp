#include "server/GbkTable.h"

#include "foundation/TextCodec.h"

#include <stdexcept>
#include <string>

namespace kvnt {
namespace {

constexpr std::uint16_t kConflict = 0xFFFF;  // two GBK codes give the same character

// Length of the UTF-8 sequence that starts with `lead` (the converter only gives valid ones).
std::size_t SequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t CodePoint(const char* utf8, std::size_t size)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    switch (size) {
    case 1: return byte(0);
    case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return 0x10000;  // beyond the table
    }
}

bool IsTrail(unsigned trail)
{
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

} // namespace

const GbkTable& GbkTable::Instance()
{
    static const GbkTable table;
    return table;
}

GbkTable::GbkTable() : decode_(0x10000), encode_(0x10000, 0)
{
    for (unsigned c = 1; c < 0x80; ++c)
        Store(static_cast<std::uint16_t>(c << 8), std::string(1, char(c)).data(), 1);
    FillOne(0x8000);
    FillOne(0xFF00);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        FillLead(static_cast<unsigned char>(lead));
    for (std::uint16_t& code : encode_)
        if (code == kConflict)
            code = 0;
}

// One converter call per lead byte; a lead whose row holds an unassigned code is done code
// by code, since the converter refuses the whole text then.
void GbkTable::FillLead(unsigned char lead)
{
    std::string gbk;
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
        if (IsTrail(trail)) {
            gbk += char(lead);
            gbk += char(trail);
        }
    std::string utf8;
    try {
        utf8 = GbkToUtf8(gbk);
    } catch (const std::runtime_error&) {
        utf8.clear();
    }
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < utf8.size(); i += SequenceLength(static_cast<unsigned char>(utf8[i])))
        starts.push_back(i);
    const bool oneEach = starts.size() * 2 == gbk.size();
    for (std::size_t k = 0; k * 2 < gbk.size(); ++k) {
        const auto code = static_cast<std::uint16_t>((lead << 8) | static_cast<unsigned char>(gbk[k * 2 + 1]));
        if (!oneEach) {
            FillOne(code);
            continue;
        }
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : utf8.size();
        Store(code, utf8.data() + starts[k], end - starts[k]);
    }
}

void GbkTable::FillOne(std::uint16_t code)
{
    std::string gbk(1, char(code >> 8));
    if (code & 0xFF)
        gbk += char(code & 0xFF);
    try {
        const std::string utf8 = GbkToUtf8(gbk);
        if (!utf8.empty() && SequenceLength(static_cast<unsigned char>(utf8[0])) == utf8.size())
            Store(code, utf8.data(), utf8.size());
    } catch (const std::runtime_error&) {
        // not a GBK character: its entry stays empty
    }
}

void GbkTable::Store(std::uint16_t code, const char* utf8, std::size_t size)
{
    if (size > 3)
        return;  // GBK has nothing beyond the basic plane; such an answer is not trusted
    Utf8Char& entry = decode_[code];
    entry.size = static_cast<std::uint8_t>(size);
    for (std::size_t i = 0; i < size; ++i)
        entry.bytes[i] = utf8[i];
    const char32_t cp = CodePoint(utf8, size);
    const std::uint16_t gbk = (code & 0xFF) ? code : static_cast<std::uint16_t>(code >> 8);
    std::uint16_t& slot = encode_[cp];
    slot = slot == 0 ? gbk : kConflict;
}

} // namespace kvnt
