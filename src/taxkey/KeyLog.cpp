#include "taxkey/KeyLog.h"

#include "foundation/HexText.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace kvnt {
namespace {

constexpr std::string_view SealTag = "commit\t";

std::string Escape(const std::string& field)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            out += '%';
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        const auto byte = i + 2 < field.size() ? FromHex(std::string(field.substr(i + 1, 2))) : std::nullopt;
        if (!byte)
            throw KeyFileError("转义字符不正确");
        out += *byte;
        i += 2;
    }
    return out;
}

KeyLine ParseLine(std::string_view text)
{
    KeyLine line;
    std::size_t start = text.find('\t');
    line.tag = std::string(text.substr(0, start));
    while (start != std::string_view::npos) {
        const std::size_t next = text.find('\t', start + 1);
        line.fields.push_back(Unescape(text.substr(start + 1, next == std::string_view::npos ? next : next - start - 1)));
        start = next;
    }
    return line;
}

} // namespace

std::string KeyDigest(const std::vector<std::string_view>& parts)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    bool done = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    for (std::string_view part : parts)
        done = done && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
    if (!done || EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        throw KeyFileError("无法计算校验值");
    return ToHex(std::string(reinterpret_cast<char*>(digest), size));
}

std::string KeyLineText(const KeyLine& line)
{
    std::string text = line.tag;
    for (const std::string& field : line.fields)
        text += "\t" + Escape(field);
    return text + "\n";
}

std::string KeyFileHeader(int version)
{
    return "KVNT-UKEY\t" + std::to_string(version) + "\n";
}

SealedGroup SealKeyGroup(const std::vector<KeyLine>& lines, const std::string& previous, std::string& digest)
{
    SealedGroup group;
    for (const KeyLine& line : lines)
        group.lines += KeyLineText(line);
    digest = KeyDigest({previous, group.lines});
    group.seal = std::string(SealTag) + digest + "\n";
    return group;
}

std::vector<KeyLine> ReadKeyLines(const std::string& bytes, std::size_t from, std::size_t to)
{
    std::vector<KeyLine> lines;
    while (from < to) {
        const std::size_t end = bytes.find('\n', from);
        lines.push_back(ParseLine(std::string_view(bytes).substr(from, end - from)));
        from = end + 1;
    }
    return lines;
}

KeyGroups ReadKeyGroups(const std::string& bytes, std::size_t from, const std::string& previous)
{
    KeyGroups out{{}, from, previous};
    std::size_t groupStart = from;
    for (std::size_t at = from; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            break;  // a line cut off: no seal can follow
        const std::string_view line = std::string_view(bytes).substr(at, end - at);
        if (line.starts_with(SealTag)) {
            const std::string_view lines = std::string_view(bytes).substr(groupStart, at - groupStart);
            const std::string digest = KeyDigest({out.digest, lines});
            if (line.substr(SealTag.size()) != digest)
                throw KeyFileError("文件已损坏（校验值不符）");
            out.groups.push_back(ReadKeyLines(bytes, groupStart, at));
            out.digest = digest;
            out.end = groupStart = end + 1;
        }
        at = end + 1;
    }
    return out;
}

} // namespace kvnt
