#include "foundation/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace kvnt {
namespace {

// One conversion with a fresh descriptor: iconv keeps shift state, and the texts are short.
std::string Convert(const std::string& text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);

    std::string out;
    out.resize(text.size() * 2 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    std::size_t done = 0;
    for (;;) {
        char* dst = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        done = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno != E2BIG) {
            iconv_close(cd);
            throw std::runtime_error(std::string("text cannot be converted from ") + from + " to " + to);
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

} // namespace

std::string Utf8ToGbk(const std::string& utf8)
{
    return Convert(utf8, "GBK", "UTF-8");
}

std::string GbkToUtf8(const std::string& gbk)
{
    return Convert(gbk, "UTF-8", "GBK");
}

std::u16string Utf8ToUtf16(const std::string& utf8)
{
    const std::string bytes = Convert(utf8, "UTF-16LE", "UTF-8");
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return out;
}

std::string Utf16ToUtf8(const std::u16string& utf16)
{
    std::string bytes;
    bytes.reserve(utf16.size() * 2);
    for (char16_t unit : utf16) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return Convert(bytes, "UTF-8", "UTF-16LE");
}

bool IsValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

} // namespace kvnt
