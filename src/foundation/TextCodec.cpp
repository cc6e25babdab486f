/*
 * Converts text between UTF-8, GBK and UTF-16 through iconv and checks UTF-8 by hand. Each public
 * converter keeps its own thread_local Converter, so threads never share iconv state, and Run
 * resets that state before every use. The UTF-16 functions pack and unpack little-endian bytes
 * themselves, so iconv only ever sees byte strings.
 */
#include "foundation/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace kvnt {
namespace {

// A descriptor kept open for one direction in one thread: opening one loads the converter
// module, and closing the last one unloads it again, which costs more than a short conversion.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from), cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string Run(const std::string& text)
    {
        // Back to the initial state: a conversion that failed may have left one behind.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        // The buffer starts at twice the input plus 16 bytes: 10 input bytes start at 36, and each
        // E2BIG doubles it to 72, 144 and so on.
        out.resize(text.size() * 2 + 16);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        std::size_t done = 0;
        for (;;) {
            char* dst = out.data() + done;
            std::size_t outLeft = out.size() - done;
            // iconv advances in, inLeft, dst and outLeft, so the next pass resumes where this one
            // stopped; dst is rebuilt from out.data() each pass because the resize may move the
            // buffer.
            std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &outLeft);
            done = out.size() - outLeft;
            if (rc != static_cast<std::size_t>(-1))
                break;
            // An invalid or truncated sequence throws; only a full output buffer is retried.
            if (errno != E2BIG)
                throw std::runtime_error(std::string("text cannot be converted from ") + from_ + " to " + to_);
            out.resize(out.size() * 2);
        }
        // Drops the unused tail, leaving exactly the bytes written.
        out.resize(done);
        return out;
    }

private:
    const char* to_;
    const char* from_;
    iconv_t cd_;
};

} // namespace

std::string Utf8ToGbk(const std::string& utf8)
{
    // Opened on the first call in each thread and closed when that thread ends.
    thread_local Converter converter("GBK", "UTF-8");
    return converter.Run(utf8);
}

std::string GbkToUtf8(const std::string& gbk)
{
    thread_local Converter converter("UTF-8", "GBK");
    return converter.Run(gbk);
}

std::u16string Utf8ToUtf16(const std::string& utf8)
{
    thread_local Converter converter("UTF-16LE", "UTF-8");
    const std::string bytes = converter.Run(utf8);
    // UTF-16LE output comes in two-byte units, and each pair is read low byte first: bytes lo, hi
    // become lo | hi << 8.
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
        // Low byte first, matching the UTF-16LE source encoding given to iconv below.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    thread_local Converter converter("UTF-8", "UTF-16LE");
    return converter.Run(bytes);
}

bool IsValidUtf8(const std::string& text)
{
    // Walks one sequence at a time: the lead byte fixes the length and the top bits of the code
    // point, and each continuation byte must match 10xxxxxx and adds six bits. Lead bytes
    // 0x80–0xC1 and 0xF5–0xFF are rejected at once; 0xC0 and 0xC1 could only start overlong
    // two-byte forms.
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
        // A sequence cut off by the end of the text is invalid: a final lone 0xE4 leaves n - i =
        // 1, less than 3.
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
