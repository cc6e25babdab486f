/*
 * Derives the electronic number, code and query code of a printed invoice, and packs and unpacks
 * an anti-counterfeit code. Each derivation builds a plain digit string, applies a fixed list of
 * swaps, then maps every digit through REFLECT, and returns both strings. antiCounterfeitDigits
 * joins the plain strings. antiCounterfeitCode encodes fixed-width name and amount fields as 6-bit
 * symbols, and the digits as base-64 groups of five symbols; it then appends a kind suffix and
 * reverses the whole string. splitAntiCounterfeitCode decodes a text part before "+", cut at "=",
 * and a digit part after it, keeping the part's last two characters as they are.
 */
#include "taxkey/CodeScrambler.h"

#include "foundation/Helpers.h"
#include "foundation/TextCodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kvnt {
namespace {

// ---- the fixed parameters: chosen once; changing any of them makes every code printed so far
// unreadable ------------------------------------------------------------------------------------

// 64 symbols, index 0 to 63: no "+", "=", "@", "|" nor a filler character.
constexpr std::string_view ALPHABET = "F2YP7fL9TmwjnoOKJMzbQcvZpqXi5urV-asIERCgy3GtAD01UN*BH6dxle8h4SWk";
// Put in front of a short digit group; none of them is a symbol.
constexpr std::string_view FILLER = "!#$~:";
// Appended to a short symbol text: starts with the only "=", holds no "+".
constexpr std::string_view PAD =
    "=4U5fBZY8miI6ZB0cqDAR20LpASyHKNQ4xMYqNEV7xFWwe5fg9I9D1lUDoQffsfjlmvgNSeOSgSCBL60fGaSN8yOYZh3WJRApGfZl"
    "UUioOg62MMB6V";
// Digit d of the printed number becomes DIGIT_MAP[d].
constexpr std::array<char, 10> DIGIT_MAP{'2', '1', '9', '5', '8', '3', '6', '4', '0', '7'};
// Added to the digit-mapped printed number, modulo 100000000.
constexpr std::int64_t NUMBER_OFFSET = 91946793;
// Permutations as swaps of two 1-based positions, applied in order.
using Swaps = std::vector<std::pair<int, int>>;
// Number swaps stay within 8 positions, code swaps within 12, query swaps within 18.
const Swaps NUMBER_ORDER_1{{2, 7}, {2, 3}, {1, 6}, {1, 3}, {2, 3}};
const Swaps NUMBER_ORDER_2{{4, 5}, {2, 6}, {1, 8}, {5, 6}, {5, 7}};
const Swaps CODE_ORDER{{2, 6}, {4, 12}, {5, 6}, {5, 11}, {4, 10}, {2, 12}, {8, 10}};
const Swaps QUERY_ORDER{{4, 13}, {4, 6}, {9, 12}, {11, 18}, {5, 8}, {3, 11}, {4, 14}, {6, 17}, {1, 16}, {7, 18}, {4, 15}};
// Every digit of a finished code becomes REFLECT[d]; other characters stay.
constexpr std::array<char, 10> REFLECT{'5', '7', '8', '0', '3', '9', '2', '6', '4', '1'};

// encodeText pads shorter results toward this many symbols.
constexpr std::size_t FullSymbols = 127;
// Eight digits fit in five symbols: 99999999 is below 64^5 = 1073741824, but above 64^4 =
// 16777216.
constexpr std::size_t GroupDigits = 8;
constexpr std::size_t GroupSymbols = 5;
// Names take 40 GBK bytes, padded with blanks; longer names are cut to 20 characters.
constexpr std::size_t NameBytes = 40;
constexpr std::size_t NameCharsWhenLong = 20;
// Amounts take 13 characters, left-filled with '0' or cut from the right.
constexpr std::size_t AmountChars = 13;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int SymbolIndex(char c)
{
    const std::size_t at = ALPHABET.find(c);
    // A character outside the alphabet reads as index 0, the same as the first symbol.
    return at == std::string_view::npos ? 0 : static_cast<int>(at);
}

// A key read that failed gives a shorter text: swaps beyond its end are left out.
std::string Permute(std::string text, const Swaps& swaps)
{
    // Example: "12345678" with the swap {2, 7} exchanges '2' and '7', giving "17345628".
    for (const auto& [a, b] : swaps)
        if (static_cast<std::size_t>(std::max(a, b)) <= text.size())
            std::swap(text[a - 1], text[b - 1]);
    return text;
}

std::string Reflect(std::string text)
{
    for (char& c : text)
        if (IsDigit(c))
            c = REFLECT[c - '0'];
    return text;
}

std::string LastBytes(const std::string& text, std::size_t n)
{
    return text.size() <= n ? text : text.substr(text.size() - n);
}

// The first n characters of a GBK text (a lead byte of 0x81 or more starts a two-byte character).
std::string FirstGbkChars(const std::string& gbk, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t chars = 0; chars < n && at < gbk.size(); ++chars)
        at += static_cast<unsigned char>(gbk[at]) >= 0x81 && at + 1 < gbk.size() ? 2 : 1;
    return gbk.substr(0, at);
}

std::string NameField(const std::string& utf8)
{
    const std::string gbk = Utf8ToGbk(utf8);
    // Example: 21 two-byte characters make 42 bytes, which is cut to 20 characters, 40 bytes. A
    // cut name is not padded, so its length can vary.
    if (gbk.size() > NameBytes)
        return FirstGbkChars(gbk, NameCharsWhenLong);
    return gbk + std::string(NameBytes - gbk.size(), ' ');
}

std::string AmountField(const std::string& amount)
{
    if (amount.size() > AmountChars)
        return amount.substr(0, AmountChars);
    // Example: "123.45" becomes "0000000123.45".
    return std::string(AmountChars - amount.size(), '0') + amount;
}

} // namespace

// ---- the scrambler --------------------------------------------------------------------

std::string encodeText(const std::string& bytes)
{
    const std::size_t bits = bytes.size() * 8;
    std::string out;
    // The first symbol takes the leftover bits, so all later symbols take six. Example: 2 bytes
    // are 16 bits, so one 4-bit symbol comes first, then two 6-bit symbols.
    std::size_t group = bits % 6 == 0 ? 6 : bits % 6;
    unsigned value = 0;
    std::size_t taken = 0;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const unsigned char byte = static_cast<unsigned char>(bytes[bit / 8]);
        value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
        if (++taken == group) {
            out += ALPHABET[value];
            value = 0;
            taken = 0;
            group = 6;
        }
    }
    if (out.size() < FullSymbols)
        out = (out + std::string(PAD)).substr(0, FullSymbols);
    return out;
}

std::string decodeText(const std::string& symbols)
{
    std::string bits;
    for (char c : symbols)
        for (int shift = 5; shift >= 0; --shift)
            bits += (SymbolIndex(c) >> shift) & 1 ? '1' : '0';
    // Leading zero bits are dropped; an all-zero or empty input leaves no bits. The rest is
    // zero-filled on the left to whole hex digits.
    bits.erase(0, std::min(bits.find('1'), bits.size()));
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    std::string hex;
    for (std::size_t at = 0; at < bits.size(); at += 4)
        hex += "0123456789ABCDEF"[std::stoi(bits.substr(at, 4), nullptr, 2)];
    return HexToBytes(hex);
}

std::string encodeDigits(const std::string& digits)
{
    std::string out;
    for (std::size_t at = 0; at < digits.size(); at += GroupDigits) {
        const std::string chunk = digits.substr(at, GroupDigits);
        std::string group;
        // A chunk holding any non-digit is encoded as a single "0" symbol, then filled like any
        // short group.
        if (!std::all_of(chunk.begin(), chunk.end(), IsDigit)) {
            group = "0";
        } else {
            std::int64_t v = std::stoll(chunk);
            do {
                // Base-64 symbols, most significant first. Example: 64 gives the indices 1 then 0.
                group.insert(group.begin(), ALPHABET[v % 64]);
                v /= 64;
            } while (v > 0);
        }
        if (group.size() < GroupSymbols)
            group.insert(0, FILLER.substr(FILLER.size() - (GroupSymbols - group.size())));
        out += group;
    }
    return out;
}

std::string decodeDigits(const std::string& symbols)
{
    std::string out;
    for (std::size_t at = 0; at < symbols.size(); at += GroupSymbols) {
        const std::string group = symbols.substr(at, GroupSymbols);
        std::int64_t value = 0;
        // A filler stands for nothing: it neither adds nor shifts, wherever a garbled scan puts it.
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (FILLER.find(group[i]) != std::string_view::npos)
                continue;
            value += SymbolIndex(group[i]);
            // The shift depends on the position, not on the symbols counted. So a group shorter
            // than five, as at the end, is also shifted after its last symbol.
            if (i + 1 != GroupSymbols)
                value <<= 6;
        }
        // Each group becomes exactly eight digits: zero-filled on the left, or cut to its last
        // eight.
        out += LastBytes(std::string(GroupDigits, '0') + std::to_string(value), GroupDigits);
    }
    return out;
}

// ---- the derivations --------------------------------------------------------------------

DerivedCode electronicNumber(const std::string& printedNumber)
{
    // Zero-filled on the left to eight digits, or cut to the last eight. Any non-digit throws
    // before the mapping finishes.
    std::string x = LastBytes(std::string(GroupDigits, '0') + printedNumber, GroupDigits);
    for (char& c : x) {
        if (!IsDigit(c))
            throw std::invalid_argument("printed invoice number is not a number: " + printedNumber);
        c = DIGIT_MAP[c - '0'];
    }
    // The sum is taken modulo 10^8, and the next line zero-fills it back to eight digits before
    // the swaps.
    const std::int64_t value = (std::stoll(x) + NUMBER_OFFSET) % 100000000;
    std::string plain = std::to_string(value);
    plain = Permute(std::string(GroupDigits - plain.size(), '0') + plain, NUMBER_ORDER_1);
    // plain is the text after the first swap list only; the returned code applies the second list
    // and then REFLECT.
    return {Reflect(Permute(plain, NUMBER_ORDER_2)), plain};
}

DerivedCode electronicCode(const std::string& keyDate8, const std::string& area, const std::string& jmm,
                           const std::string& printedCode)
{
    // yy is characters 3–4 of the date. A three-character date gives one character; shorter dates
    // give none.
    const std::string yy = keyDate8.size() > 2 ? keyDate8.substr(2, 2) : std::string();
    std::string plain;
    // A four-character area takes the last character of the printed code, or nothing when that
    // code is empty. Any other area gives at most its first four characters and adds its own last
    // character.
    if (area.size() == 4)
        plain = "2" + area + yy + jmm + "2" + (printedCode.empty() ? "" : printedCode.substr(printedCode.size() - 1));
    else
        plain = "2" + area.substr(0, 4) + yy + jmm + "2" + (area.empty() ? "" : area.substr(area.size() - 1));
    return {Reflect(Permute(plain, CODE_ORDER)), plain};
}

DerivedCode queryCode(const std::string& keyTime, const std::string& keyId)
{
    // 13 + 7 = 20 characters when both inputs are long enough. With shorter inputs, Permute skips
    // the swaps that reach past the end.
    const std::string plain = LastBytes(keyTime, 13) + LastBytes(keyId, 7);
    return {Reflect(Permute(plain, QUERY_ORDER)), plain};
}

std::string antiCounterfeitDigits(const std::string& printedCode, const std::string& printedNumber,
                                  const DerivedCode& code, const DerivedCode& number, const DerivedCode& query,
                                  const std::string& taxOffice, const std::string& keyDate8)
{
    // The query's plain text loses its first character; "00" closes the digit string.
    const std::string queryBody = query.plain.empty() ? std::string() : query.plain.substr(1);
    return printedCode + printedNumber + code.plain + number.plain + queryBody + taxOffice + keyDate8 + "00";
}

std::string kindSuffix(const std::string& kindCode)
{
    static const std::pair<const char*, const char*> suffixes[]{
        {"0000011", "01"}, {"0002011", "02"}, {"0009011", "03"}, {"0003011", "07"}, {"0003012", "08"}};
    for (const auto& [kind, suffix] : suffixes)
        if (kindCode == kind)
            return suffix;
    // An unknown kind code adds no suffix.
    return {};
}

std::string antiCounterfeitCode(const std::string& payerName, const std::string& taxpayerName,
                                const std::string& amount, const std::string& digits, const std::string& kindCode)
{
    // "|" and "+" are not symbols, so they cannot clash with encoded characters.
    std::string s = encodeText(NameField(payerName) + "|" + NameField(taxpayerName) + "|" + AmountField(amount)) +
                    "+" + encodeDigits(digits) + kindSuffix(kindCode);
    // After the reversal the kind suffix comes first, and the text part with its padding comes
    // last.
    std::reverse(s.begin(), s.end());
    return s;
}

std::string splitAntiCounterfeitCode(const std::string& code)
{
    const std::size_t plus = code.find('+');
    // Without "+", the whole code is taken as the text part. Cutting at "=" removes the padding.
    std::string first = code.substr(0, plus);
    first = first.substr(0, first.find('='));
    const std::string second = plus == std::string::npos ? std::string() : code.substr(plus + 1);
    std::string text = decodeText(first);
    // Every blank is removed, both the name padding and any blank inside a name.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    // The last two characters stay unencoded, as a kind suffix would be. A digit part shorter than
    // two is kept whole and unencoded.
    const std::size_t cut = second.size() >= 2 ? second.size() - 2 : 0;
    return text + "@@" + decodeDigits(second.substr(0, cut)) + second.substr(cut);
}

} // namespace kvnt
