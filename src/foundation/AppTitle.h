#pragma once

namespace kvnt {

// The program's name in title bars; also the name of its single-instance lock.
inline constexpr const char* AppTitle = "澜州省网络发票";
// The caption of system warnings: the title followed by "系统".
inline constexpr const char* LongAppTitle = "澜州省网络发票系统";
// The caption of every ordinary message box.
inline constexpr const char* PromptCaption = "提示";

} // namespace kvnt
