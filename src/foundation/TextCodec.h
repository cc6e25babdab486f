#pragma once
#include <string>

namespace kvnt {

// GBK (code page 936) at every edge, UTF-8 inside. Both throw std::runtime_error on text
// that cannot be converted.
std::string Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const std::string& gbk);
bool IsValidUtf8(const std::string& text);

// UTF-16 at the tax-key device's edge. Both throw std::runtime_error on text that cannot be
// converted (a lone surrogate, bytes that are no UTF-8).
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

} // namespace kvnt
