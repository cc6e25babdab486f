/*
 * Builds an uncompressed 24-bit BMP in memory: a 54-byte header, then pixel rows padded to four
 * bytes, with the frame and diagonal stripes in the given colour on white. HexText separately
 * turns any byte string into upper-case hex text.
 */
#include "AdvertPicture.h"

namespace kvnt::bureau {
namespace {

// Writes the low `bytes` bytes of value, least significant first; with 3 bytes, a 0xRRGGBB colour
// comes out as blue, green, red, the order BMP pixels need.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string AdvertPicture::Bitmap(std::uint32_t rgb)
{
    // Each row is padded to a multiple of four bytes: 58 pixels take 174 bytes, rounded up to 176,
    // so each row ends with two zero bytes.
    const std::uint32_t rowBytes = (Width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = rowBytes * Height;
    std::string out = "BM";
    // Total file size is 54 header bytes plus 176 × 34 = 5984 pixel bytes, 6038 in all.
    PutLittleEndian(out, 54 + pixelBytes, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 54, 4);
    PutLittleEndian(out, 40, 4);  // BITMAPINFOHEADER
    PutLittleEndian(out, Width, 4);
    PutLittleEndian(out, Height, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 24, 2);
    PutLittleEndian(out, 0, 4);  // no compression
    PutLittleEndian(out, pixelBytes, 4);
    PutLittleEndian(out, 2835, 4);  // 72 dpi
    PutLittleEndian(out, 2835, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);
    for (int y = 0; y < Height; ++y) {
        std::uint32_t written = 0;
        for (int x = 0; x < Width; ++x) {
            const bool frame = x < 2 || y < 2 || x >= Width - 2 || y >= Height - 2;
            // Three of every eight diagonals take the colour.
            const bool stripe = (x + y) % 8 < 3;
            const std::uint32_t colour = frame || stripe ? rgb : 0xFFFFFF;
            PutLittleEndian(out, colour, 3);  // blue, green, red
            written += 3;
        }
        out.append(rowBytes - written, '\0');
    }
    return out;
}

std::string AdvertPicture::HexText(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace kvnt::bureau
