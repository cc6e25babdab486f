#pragma once
#include <string>

namespace kvnt::bureau {

// Text for an HTML page, in an element or a quoted attribute: the markup characters escaped.
std::string HtmlText(const std::string& text);

} // namespace kvnt::bureau
