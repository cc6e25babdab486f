#pragma once
#include <QString>

#include <string_view>

namespace kvnt {

// The core's texts are UTF-8; the windows show them as QString.
inline QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace kvnt
