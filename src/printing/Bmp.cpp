/*
 * Turns a MonoImage into the bytes of an uncompressed 1-bit BMP and writes them to disk as a
 * whole. EncodeMonoBmp writes the 14-byte file header, the 40-byte info header and a two-entry
 * palette. The pixel rows follow bottom-up, eight pixels to a byte, leftmost pixel in the high
 * bit, each row padded to four bytes. WriteMonoBmp writes the bytes to a temporary file beside the
 * target and renames it over the target, removing the temporary file on failure.
 */
#include "printing/Bmp.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace kvnt {
namespace {

constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t PaletteSize = 2 * 4;
// 600 dots per inch divided by 0.0254 metres per inch is about 23622.
constexpr std::int32_t PixelsPerMetre = 23622;  // 600 dpi

// The low byte comes first: 62 written in 4 bytes gives 3E 00 00 00.
void PutLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Each row is padded to a whole number of 32-bit words.
std::uint32_t RowBytes(int width)
{
    // Width 33 needs 2 words, so 8 bytes; width 32 needs exactly 4.
    return ((static_cast<std::uint32_t>(width) + 31) / 32) * 4;
}

} // namespace

std::string EncodeMonoBmp(const MonoImage& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.black.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::invalid_argument("picture size does not match its pixels");

    const std::uint32_t rowBytes = RowBytes(image.width);
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(image.height);
    // 14 + 40 + 8 = 62, so the pixels start at byte 62.
    const std::uint32_t dataOffset = FileHeaderSize + InfoHeaderSize + PaletteSize;

    std::string out;
    out.reserve(dataOffset + pixelBytes);
    out += "BM";
    // The file size: a 33 by 2 picture has 62 + 8 * 2 = 78 bytes.
    PutLe(out, dataOffset + pixelBytes, 4);
    PutLe(out, 0, 4);  // reserved
    PutLe(out, dataOffset, 4);

    PutLe(out, InfoHeaderSize, 4);
    PutLe(out, static_cast<std::uint32_t>(image.width), 4);
    PutLe(out, static_cast<std::uint32_t>(image.height), 4);  // positive: bottom-up rows
    PutLe(out, 1, 2);                                          // planes
    PutLe(out, 1, 2);                                          // bits per pixel
    PutLe(out, 0, 4);                                          // no compression
    PutLe(out, pixelBytes, 4);
    PutLe(out, PixelsPerMetre, 4);
    PutLe(out, PixelsPerMetre, 4);
    PutLe(out, 2, 4);  // colours used
    PutLe(out, 2, 4);  // colours important

    // The palette entries are blue, green, red, unused; a 0 bit shows black, a 1 bit white.
    PutLe(out, 0x00000000, 4);  // index 0: black
    PutLe(out, 0x00FFFFFF, 4);  // index 1: white

    // A positive height means the first stored row is the bottom one, so y runs from height - 1
    // down to 0.
    for (int y = image.height - 1; y >= 0; --y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < image.width; ++x) {
            // Only non-black pixels set their bit. For x = 10 that is byte 1 with mask 0x80 >> 2 =
            // 0x20.
            if (!image.IsBlack(x, y))
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        }
        out += row;
    }
    return out;
}

void WriteMonoBmp(const std::string& path, const MonoImage& image)
{
    const std::string bytes = EncodeMonoBmp(image);
    // A name of its own for every writer: two programs on one folder never write into the
    // same half-made file.
    std::string partPath = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX, creates the file exclusively with mode 0600 and opens it;
    // fchmod widens it to 0644 later.
    const int fd = ::mkstemp(partPath.data());
    if (fd < 0)
        throw std::runtime_error("cannot write beside " + path);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried. Any other error or a zero-byte write ends the loop, and
        // the short count fails complete.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == bytes.size() && ::fchmod(fd, 0644) == 0;
    // close comes first in the condition, so the descriptor is closed on every path; rename runs
    // only after a full write and chmod.
    if (::close(fd) != 0 || !complete || std::rename(partPath.c_str(), path.c_str()) != 0) {
        std::remove(partPath.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace kvnt
