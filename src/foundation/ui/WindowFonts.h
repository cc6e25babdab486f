#pragma once

namespace kvnt {

// The face of every window, set on the application before the first window: a Chinese sans
// whose Latin letters and digits are drawn to go with its Chinese, so that a date, a number or
// "CA证书" beside Chinese text reads as one line (Debian fonts-wqy-microhei, a dependency of the
// package). The desktop's size stays. The pages drawn like the paper invoice and the printed
// invoice keep the Song face their layouts name.
void UseWindowFonts();

} // namespace kvnt
