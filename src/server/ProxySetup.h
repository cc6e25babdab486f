#pragma once
#include "foundation/DesktopProxy.h"
#include "foundation/SecretStore.h"

#include <optional>
#include <string>

namespace kvnt {

class AppConfig;
class HttpClient;

struct ProxyAddress {
    std::string host;
    long port = 0;
};

// The "http=" entry of a desktop proxy text such as "http=host:8080;ftp=other:21". A text
// without any "=" is a plain "host:port" and is that entry itself. None without an http
// entry or without a port that is a whole number.
std::optional<ProxyAddress> HttpProxyEntry(const std::string& proxyServer);

// Takes the desktop's proxy onto the client and sets its BrowserProxyInUse flag; used by
// the proxy setup and by the connection test of the network settings.
void ApplyDesktopProxy(HttpClient& client, const DesktopProxy& desktop);

// Before each exchange (or series sent together): clears the client's proxy, sets the
// read time-out to 30000 ms, then applies 代理服务器设置: "1" the desktop's proxy, "2" the
// stored proxy with basic authentication, anything else none.
void ApplyProxySetup(HttpClient& client, const AppConfig& config,
                     SecretStore& secrets = ProxySecrets(),
                     const DesktopProxy& desktop = ReadDesktopProxy());

} // namespace kvnt
