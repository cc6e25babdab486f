/*
 * Sets an HttpClient's proxy, read time-out and CA file from the settings. ApplyProxySetup resets
 * the client, takes the CA file, then reads 代理服务器设置: "1" takes the desktop proxy through
 * HttpProxyEntry, "2" the stored host, port, user and secret password with basic authentication,
 * and any other value leaves no proxy.
 */
#include "server/ProxySetup.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "foundation/ProgramSecrets.h"
#include "server/HttpClient.h"

#include <charconv>

namespace kvnt {
namespace {

std::optional<long> WholeNumber(const std::string& text)
{
    long value = 0;
    const char* end = text.data() + text.size();
    auto [rest, ec] = std::from_chars(text.data(), end, value);
    // Only a digits-only text in 0..65535 passes: "8080" does, but "80a", "" and "-1" do not,
    // since from_chars accepts a leading '-'.
    if (ec != std::errc() || rest != end || text.empty() || value < 0 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ProxyAddress> HttpProxyEntry(const std::string& proxyServer)
{
    std::string entry = proxyServer;
    if (proxyServer.find('=') != std::string::npos) {
        // Example: "http=h:8080;ftp=o:21" gives "h:8080;ftp=o:21", which the cut at ';' reduces to
        // "h:8080".
        const std::size_t at = proxyServer.find("http=");
        if (at == std::string::npos)
            return std::nullopt;
        entry = proxyServer.substr(at + 5);
    }
    entry = entry.substr(0, entry.find(';'));
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::optional<long> port = WholeNumber(entry.substr(colon + 1));
    // A port with no host, as in ":80", is refused.
    if (!port || colon == 0)
        return std::nullopt;
    return ProxyAddress{entry.substr(0, colon), *port};
}

void ApplyDesktopProxy(HttpClient& client, const DesktopProxy& desktop)
{
    client.browserProxyInUse = desktop.enabled;
    if (!desktop.enabled)
        return;
    // When the entry cannot be read, the proxy stays as the caller left it, while the in-use flag
    // is still set.
    if (std::optional<ProxyAddress> entry = HttpProxyEntry(desktop.server)) {
        client.proxy.host = entry->host;
        client.proxy.port = entry->port;
    }
}

void ApplyServerTrust(HttpClient& client, const AppConfig& config)
{
    client.caFile = Trim(config.Read(ServerCaFileKey));
}

void ApplyProxySetup(HttpClient& client, const AppConfig& config)
{
    ProgramSecrets secrets(config);
    ApplyProxySetup(client, config, secrets, ReadDesktopProxy());
}

void ApplyProxySetup(HttpClient& client, const AppConfig& config, SecretStore& secrets,
                     const DesktopProxy& desktop)
{
    // Reset first, so a proxy from an earlier call does not survive a change of setting.
    client.proxy = ProxySettings{};
    client.readTimeoutMs = HttpClient::DefaultReadTimeoutMs;
    client.browserProxyInUse = false;
    ApplyServerTrust(client, config);

    const std::string setting = config.Read("代理服务器设置");
    if (setting == "1") {
        ApplyDesktopProxy(client, desktop);
        return;
    }
    if (setting != "2")
        return;
    const std::string address = Trim(config.Read("代理服务器地址"));
    const std::optional<long> port = WholeNumber(Trim(config.Read("代理服务端口")));
    // A missing address or a bad port leaves no proxy, and the user and password are not read.
    if (address.empty() || !port)
        return;
    client.proxy.host = address;
    client.proxy.port = *port;
    client.proxy.user = config.Read("代理服务用户");
    client.proxy.password = ReadSecret(secrets, config, ProxyPassword);
    client.proxy.basicAuth = true;
}

} // namespace kvnt
