#pragma once
#include <string>

namespace kvnt {

// GBK (code page 936) at every edge, UTF-8 inside. Both throw std::runtime_error on text
// that cannot be converted.
std::string Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const std::string& gbk);
bool IsValidUtf8(const std::string& text);

} // namespace kvnt
