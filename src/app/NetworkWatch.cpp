#include "app/NetworkWatch.h"

namespace kvnt {

std::optional<std::string> NetworkWatch::Check(bool connected)
{
    const bool online = mode_ == WorkMode::Online;
    // Online only a lost connection matters, offline only a connection that has come back.
    if (connected == online || reported_ == connected)
        return std::nullopt;
    reported_ = connected;
    if (online)
        return "本地检测您的网络不通，如果您有离线资格，请更换离线开票模式！";
    return "本地检测您的网络已经可用，请更换在线开票模式！";
}

} // namespace kvnt
