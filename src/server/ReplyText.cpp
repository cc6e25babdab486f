/*
 * Reply conventions shared by commands: GBK reply bytes are decoded to text, a refusal is spotted
 * by its leading mark, and a connection failure becomes information lines stamped with the clock's
 * date-time, plus the proxy note when the failing client used the desktop proxy.
 */
#include "server/ReplyText.h"

#include "foundation/Clock.h"
#include "foundation/Prompter.h"
#include "foundation/TextCodec.h"
#include "server/HttpClient.h"

namespace kvnt::reply {

std::string Decode(const std::string& gbk)
{
    return GbkToUtf8(gbk);
}

bool IsRefusal(const std::string& text)
{
    return text.starts_with(RefusalMark);
}

std::vector<std::string> ConnectionFailureLines(const Clock& clock, bool browserProxyInUse)
{
    std::vector<std::string> lines{ConnectionFailure + DateTimeText(clock.Now())};
    if (browserProxyInUse)
        lines.emplace_back(BrowserProxyNote);
    return lines;
}

void ReportConnectionFailure(Prompter& prompter, const Clock& clock, const ConnectionError& error)
{
    for (const std::string& line : ConnectionFailureLines(clock, error.BrowserProxyInUse()))
        prompter.InfoLine(line);
}

} // namespace kvnt::reply
