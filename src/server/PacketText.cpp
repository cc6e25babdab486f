#include "server/PacketText.h"

#include "foundation/TextCodec.h"
#include "server/GbkTable.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kvnt {
namespace {

// Byte classes inside an attribute value. Every byte of a GBK character after the first lies in
// 0x40..0xFE, so '&', '<', quotes and control characters are always themselves, never part of a
// character: a GBK document can be parsed and scanned byte by byte like an ASCII one.
enum ByteClass : unsigned char { Plain, End, High, Special };

constexpr std::array<unsigned char, 256> MakeClasses()
{
    std::array<unsigned char, 256> classes{};
    for (unsigned c = 0; c < 256; ++c)
        classes[c] = c == 0 ? End : c >= 0x80 ? High : (c < 0x20 || c == '&' || c == '<') ? Special : Plain;
    return classes;
}
constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

// A reference's character; its UTF-8 form is never longer than the reference itself.
char* WriteUtf8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

bool IsXmlChar(char32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

int DigitValue(unsigned char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "&#65;" or "&#x41;" at p (past "&#"); 0 when malformed.
char32_t CharacterReference(const unsigned char*& p, const unsigned char* end)
{
    const bool hex = p < end && *p == 'x';
    if (hex)
        ++p;
    char32_t cp = 0;
    const unsigned char* digits = p;
    for (int d; p < end && (d = DigitValue(*p, hex)) >= 0; ++p) {
        cp = cp * (hex ? 16 : 10) + char32_t(d);
        if (cp > 0x10FFFF)
            return 0;
    }
    if (p == digits || p == end || *p != ';')
        return 0;
    ++p;
    return IsXmlChar(cp) ? cp : 0;
}

// A reference at p (on the '&') written out as text; nullptr when it is none.
char* WriteReference(const unsigned char*& p, const unsigned char* end, char* out)
{
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    if (end - p > 1 && p[1] == '#') {
        p += 2;
        const char32_t cp = CharacterReference(p, end);
        return cp == 0 ? nullptr : WriteUtf8(cp, out);
    }
    const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    for (const auto& [name, c] : kEntities)
        if (rest.starts_with(name)) {
            p += name.size();
            *out++ = c;
            return out;
        }
    return nullptr;
}

// White space inside a value reads as one blank per line end, as XML normalises attributes.
char* WriteSpecial(const unsigned char*& p, const unsigned char* end, char* out)
{
    switch (*p) {
    case '&':
        return WriteReference(p, end, out);
    case '\r':
        p += end - p > 1 && p[1] == '\n' ? 2 : 1;
        *out++ = ' ';
        return out;
    case '\n':
    case '\t':
        ++p;
        *out++ = ' ';
        return out;
    default:  // '<', NUL and other control characters are not allowed in a value
        return nullptr;
    }
}

char* WriteGbkCharacter(const GbkTable& table, const unsigned char*& p, const unsigned char* end, char* out)
{
    // 0x80 and 0xFF stand alone; any other high byte leads a pair.
    const bool single = *p == 0x80 || *p == 0xFF;
    if (!single && end - p < 2)
        return nullptr;
    const GbkTable::Utf8Char& c = table.Decode(p[0], single ? 0 : p[1]);
    if (c.size == 0)
        return nullptr;
    std::memcpy(out, c.bytes, sizeof c.bytes);  // room for three is guaranteed by the caller
    p += single ? 1 : 2;
    return out + c.size;
}

// A run of Chinese text: the usual pairs straight from the table, anything else one by one.
char* WriteGbkRun(const unsigned char*& p, const unsigned char* end, char* out)
{
    static const GbkTable& table = GbkTable::Instance();
    do {
        while (end - p >= 2 && p[0] >= 0x81 && p[0] <= 0xFE) {
            const GbkTable::Utf8Char& c = table.Decode(p[0], p[1]);
            if (c.size == 0)
                return nullptr;
            std::memcpy(out, c.bytes, sizeof c.bytes);
            out += c.size;
            p += 2;
        }
        if (p == end || *p < 0x80)
            return out;
        out = WriteGbkCharacter(table, p, end, out);
    } while (out && p < end && *p >= 0x80);
    return out;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;

bool HasZeroByte(std::uint64_t x)
{
    return ((x - kOnes) & ~x & kHighs) != 0;
}

// True when none of the eight bytes needs attention: no high bit, no control character, no '&',
// no '<' and no `stop` (the usual bit tricks; exact because high bytes are excluded first).
bool AllPlain(std::uint64_t x, std::uint64_t stops)
{
    const std::uint64_t below20 = (x - kOnes * 0x20) & ~x & kHighs;
    return ((x & kHighs) | below20) == 0 && !HasZeroByte(x ^ (kOnes * '&')) && !HasZeroByte(x ^ (kOnes * '<')) &&
           !HasZeroByte(x ^ stops);
}

// Code point of the UTF-8 character at text[i] when the GBK table may hold it (below U+10000,
// well formed); 0 otherwise, and the caller asks the converter.
char32_t TableCodePoint(std::string_view text, std::size_t& i)
{
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = at(i);
    const auto isTail = [](unsigned c) { return (c & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF && isTail(at(i + 1))) {
        i += 2;
        return (char32_t(lead & 0x1F) << 6) | (at(i - 1) & 0x3F);
    }
    if (lead >= 0xE0 && lead <= 0xEF && isTail(at(i + 1)) && isTail(at(i + 2))) {
        const char32_t cp = (char32_t(lead & 0x0F) << 12) | (char32_t(at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        i += 3;
        return cp;
    }
    return 0;
}

} // namespace

char* DecodeAttributeValue(const char*& from, const char* end, char stop, PacketEncoding encoding, char* out)
{
    char* const start = out;
    bool high = false;
    auto p = reinterpret_cast<const unsigned char*>(from);
    const auto last = reinterpret_cast<const unsigned char*>(end);
    const auto stopByte = static_cast<unsigned char>(stop);
    const std::uint64_t stops = kOnes * stopByte;
    while (p < last) {
        for (std::uint64_t x; last - p >= 8 && (std::memcpy(&x, p, 8), AllPlain(x, stops)); p += 8, out += 8)
            std::memcpy(out, p, 8);
        while (p < last && kClasses[*p] == Plain && *p != stopByte)
            *out++ = char(*p++);
        if (p == last || *p == stopByte)
            break;
        if (kClasses[*p] != High) {
            out = WriteSpecial(p, last, out);
        } else if (encoding == PacketEncoding::Utf8) {
            high = true;  // taken byte for byte and checked once as a whole
            *out++ = char(*p++);
        } else {
            out = WriteGbkRun(p, last, out);
        }
        if (!out)
            return nullptr;
    }
    if (high && !IsValidUtf8(std::string(start, out)))
        return nullptr;
    from = reinterpret_cast<const char*>(p);
    return out;
}

char* DecodeAttributeText(std::string_view raw, PacketEncoding encoding, char* out)
{
    // A NUL stops the value early, and is refused so.
    const char* p = raw.data();
    const char* const end = p + raw.size();
    char* const written = DecodeAttributeValue(p, end, '\0', encoding, out);
    return p == end ? written : nullptr;
}

bool AppendAttributeText(std::string_view raw, PacketEncoding encoding, std::string& out)
{
    const std::size_t size = out.size();
    out.resize(size + kMaxTextGrowth * raw.size());
    char* const end = DecodeAttributeText(raw, encoding, out.data() + size);
    out.resize(end ? static_cast<std::size_t>(end - out.data()) : size);
    return end != nullptr;
}

bool AppendGbk(std::string_view utf8, std::string& out)
{
    static const GbkTable& table = GbkTable::Instance();
    const std::size_t start = out.size();
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t run = i;
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80)
            ++i;
        out.append(utf8.data() + run, i - run);
        if (i == utf8.size())
            break;
        const char32_t cp = TableCodePoint(utf8, i);
        const std::uint16_t code = cp ? table.Encode(cp) : 0;
        if (code == 0) {
            // Not in the table: the converter has the last word (and refuses what has no GBK form).
            out.resize(start);
            try {
                out += Utf8ToGbk(std::string(utf8));
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        }
        if (code > 0xFF)
            out += char(code >> 8);
        out += char(code & 0xFF);
    }
    return true;
}

} // namespace kvnt
