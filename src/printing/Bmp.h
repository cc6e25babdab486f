#pragma once
#include <string>
#include <vector>

namespace kvnt {

// A black-and-white picture, rows from the top, pixels from the left.
struct MonoImage {
    int width = 0;
    int height = 0;
    std::vector<bool> black;  // width * height

    bool IsBlack(int x, int y) const { return black[static_cast<std::size_t>(y) * width + x]; }
};

// The bytes of a 1-bit BMP file of the picture (palette: black, white; rows bottom-up).
// Throws std::invalid_argument for an empty picture or one whose pixel count does not match.
std::string EncodeMonoBmp(const MonoImage& image);

// Writes the BMP under a unique name beside the target and renames it over the target, so that
// a reader never finds half a picture. Throws std::runtime_error when the file cannot be written.
void WriteMonoBmp(const std::string& path, const MonoImage& image);

} // namespace kvnt
