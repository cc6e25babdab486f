/*
 * Loads the server's notice page through the given client after applying the configured proxy. Due
 * decides whether the page opens by itself by comparing the two marks the hall keeps.
 */
#include "maintenance/Bulletin.h"

#include "foundation/AppConfig.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"

namespace kvnt {

Bulletin::Bulletin(const AppConfig& config, Prompter& prompter, const Clock& clock, HttpClient& client)
    : config_(config), prompter_(prompter), clock_(clock), client_(client)
{
}

std::string Bulletin::PageUrl(const std::string& baseUrl)
{
    return baseUrl + "/ReportMsg.htm";
}

// Example: read mark "5" with notice mark "5" is false; notice mark "" or "4" is true, so an empty
// notice mark is always due.
bool Bulletin::Due(const std::string& readMark, const std::string& noticeMark)
{
    return noticeMark.empty() || noticeMark != readMark;
}

std::optional<std::string> Bulletin::Navigate(const std::string& baseUrl)
{
    // Without a base URL nothing is requested and nothing is reported.
    if (baseUrl.empty())
        return std::nullopt;
    try {
        ApplyProxySetup(client_, config_);
        // Exceptions other than ConnectionError and runtime_error propagate to the caller.
        return reply::Decode(client_.Get(PageUrl(baseUrl)));
    } catch (const ConnectionError& error) {
        reply::ReportConnectionFailure(prompter_, clock_, error);
    } catch (const std::runtime_error&) {
        // A page that is not GBK text counts as not loaded: the mark stays for the next time.
    }
    return std::nullopt;
}

} // namespace kvnt
