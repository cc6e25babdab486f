#pragma once
#include <string>

namespace kvnt {

// The desktop's proxy, read from the environment (http_proxy, then HTTP_PROXY) where the
// platform of old read the browser's registry values ProxyEnable and ProxyServer.
struct DesktopProxy {
    bool enabled = false;
    std::string server;  // "host:port", without scheme or credentials
};

DesktopProxy ReadDesktopProxy();

} // namespace kvnt
