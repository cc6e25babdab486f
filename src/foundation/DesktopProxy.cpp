#include "foundation/DesktopProxy.h"

#include <cstdlib>

namespace kvnt {
namespace {

std::string ProxyVariable()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

// "http://user:secret@host:port/" -> "host:port": credentials are never kept.
std::string HostAndPort(std::string url)
{
    std::size_t scheme = url.find("://");
    if (scheme != std::string::npos)
        url.erase(0, scheme + 3);
    // The last "@" first: a password may itself hold "/" or "@" when not percent-encoded.
    std::size_t at = url.rfind('@');
    if (at != std::string::npos)
        url.erase(0, at + 1);
    std::size_t end = url.find_first_of("/?#");
    if (end != std::string::npos)
        url.erase(end);
    return url;
}

} // namespace

DesktopProxy ReadDesktopProxy()
{
    DesktopProxy proxy;
    proxy.server = HostAndPort(ProxyVariable());
    proxy.enabled = !proxy.server.empty();
    return proxy;
}

} // namespace kvnt
