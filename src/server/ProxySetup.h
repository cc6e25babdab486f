#pragma once
#include "foundation/DesktopProxy.h"

#include <optional>
#include <string>

namespace kvnt {

class AppConfig;
class HttpClient;
class SecretStore;

// BaseSetInfo.ini: the PEM file of the CA certificates that servers marked for TLS are checked
// against; empty: the system's CA certificates.
inline constexpr const char* ServerCaFileKey = "服务器CA证书文件";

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

// Takes the CA file of the settings onto the client, for servers reached over TLS.
void ApplyServerTrust(HttpClient& client, const AppConfig& config);

// Before each exchange (or series sent together): clears the client's proxy, sets the
// read time-out to 30000 ms, then applies 代理服务器设置: "1" the desktop's proxy, "2" the
// stored proxy with basic authentication, anything else none. Also applies the server trust.
// The password comes from the program's secrets unless a store is given.
void ApplyProxySetup(HttpClient& client, const AppConfig& config);
void ApplyProxySetup(HttpClient& client, const AppConfig& config, SecretStore& secrets,
                     const DesktopProxy& desktop);

} // namespace kvnt
