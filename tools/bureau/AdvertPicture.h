#pragma once
#include <cstdint>
#include <string>

namespace kvnt::bureau {

// Small advert bitmaps for the demo: a framed, striped 24-bit BMP in a colour of its own.
class AdvertPicture {
public:
    static constexpr int Width = 58;
    static constexpr int Height = 34;

    static std::string Bitmap(std::uint32_t rgb);
    // Two upper-case hexadecimal digits per byte, as pictures travel to the client.
    static std::string HexText(const std::string& bytes);
};

} // namespace kvnt::bureau
