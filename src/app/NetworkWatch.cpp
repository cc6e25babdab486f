#include "app/NetworkWatch.h"

namespace kvnt {

std::optional<std::string> NetworkWatch::Check(bool connected)
{
    const std::string state = connected ? "1" : "0";
    const bool online = mode_ != "1";
    // Online only a lost connection matters, offline only a connection that has come back.
    if (connected == online || reported_ == state)
        return std::nullopt;
    reported_ = state;
    if (online)
        return "本地检测您的网络不通，如果您有离线资格，请更换离线开票模式！";
    return "本地检测您的网络已经可用，请更换在线开票模式！";
}

} // namespace kvnt
