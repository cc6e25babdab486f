/*
 * Turns bytes into Base64 text split into lines of 76 characters ended by CRLF, and turns such
 * text back into bytes. Both directions use the standard 64-character alphabet with "=" padding.
 * The decoder skips anything outside that alphabet, so line breaks and stray characters need no
 * removal first.
 */
#include "ca/CaFunctions.h"

#include <string_view>

namespace kvnt {

namespace {

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t LineLength = 76;

} // namespace

std::string Base64Lines(const std::string& bytes)
{
    // A CRLF follows every 76th character, including the last one. So 57 input bytes (76
    // characters) give text that ends in "\r\n".
    std::string text;
    std::size_t lineFill = 0;
    auto emit = [&](char c) {
        text += c;
        if (++lineFill == LineLength) {
            text += "\r\n";
            lineFill = 0;
        }
    };
    auto put = [&](unsigned value) { emit(Alphabet[value & 0x3F]); };
    auto pad = [&] { emit('='); };
    // Each step packs up to three bytes into a 24-bit group and emits four 6-bit characters. A
    // short last group is padded: "M" (0x4D) gives indices 19 and 16, then two pads, which is
    // "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        put(group >> 18);
        put(group >> 12);
        left > 1 ? put(group >> 6) : pad();
        left > 2 ? put(group) : pad();
    }
    return text;
}

std::string Base64DecodeLenient(const std::string& text)
{
    std::string bytes;
    unsigned group = 0;
    int count = 0;
    // A partial group still yields its whole bytes: 2 characters one byte, 3 characters two.
    auto flush = [&] {
        if (count >= 2)
            bytes += static_cast<char>(group >> (6 * count - 8));
        if (count == 3)
            bytes += static_cast<char>(group >> 2);
        group = 0;
        count = 0;
    };
    for (char c : text) {
        // A "=" closes the current group wherever it appears, so decoding restarts cleanly after
        // it.
        if (c == '=') {
            flush();
            continue;
        }
        const std::size_t value = Alphabet.find(c);
        if (value == std::string_view::npos)
            continue;
        group = (group << 6) | static_cast<unsigned>(value);
        if (++count == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8);
            bytes += static_cast<char>(group);
            group = 0;
            count = 0;
        }
    }
    flush();
    return bytes;
}

} // namespace kvnt
