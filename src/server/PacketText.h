#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kvnt {

// How the bytes of a packet's values are to be read.
enum class PacketEncoding { Gbk, Utf8 };

// A value's UTF-8 text takes at most this many bytes per raw byte (a lone GBK 0x80 becomes "€").
constexpr std::size_t kMaxTextGrowth = 3;

// Writes to `out` the UTF-8 text of an attribute value exactly as a parser left it when told to
// expand nothing: references, line ends and white space are resolved here, in the one pass that
// also converts the encoding. `out` must have room for kMaxTextGrowth * raw.size() bytes.
// Returns the end of the text, or nullptr when the value is not well-formed XML or not valid
// in the encoding.
char* DecodeAttributeText(std::string_view raw, PacketEncoding encoding, char* out);

// The same for a value read straight from the markup: decodes from `from` up to the first byte
// `stop` (its closing quote) or `end`, leaving `from` there. `out` must have room for
// kMaxTextGrowth * (end - from) bytes.
char* DecodeAttributeValue(const char*& from, const char* end, char stop, PacketEncoding encoding, char* out);

// The same, appended to a string; false (with `out` unchanged) when the value is refused.
bool AppendAttributeText(std::string_view raw, PacketEncoding encoding, std::string& out);

// Appends the GBK bytes of a UTF-8 text; false (with `out` partly appended) when the text is
// not UTF-8 or a character has no GBK form.
bool AppendGbk(std::string_view utf8, std::string& out);

} // namespace kvnt
