#pragma once
#include <string>
#include <vector>

namespace kvnt {

class Clock;
class ConnectionError;
class Prompter;

// Conventions every command's reply follows unless its owner says otherwise.
namespace reply {

constexpr const char* RefusalMark = "■";
// "■" as it arrives on the wire (GBK): a refusal is recognised without decoding a whole packet.
constexpr const char* RefusalMarkGbk = "\xA1\xF6";
constexpr const char* ConnectionFailure = "■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --";
constexpr const char* BrowserProxyNote = "（系统按浏览器所设置的代理服务上网方式进行网络连接的）";

// The reply bytes (GBK) as text; throws std::runtime_error when they are not GBK.
std::string Decode(const std::string& gbk);
// A message from the server for the user: shown, and the caller goes no further.
bool IsRefusal(const std::string& text);
// "■找不到…！ --" + date-time, and the proxy note when the desktop's proxy was in use.
std::vector<std::string> ConnectionFailureLines(const Clock& clock, bool browserProxyInUse);
// The failure lines as information lines.
void ReportConnectionFailure(Prompter& prompter, const Clock& clock, const ConnectionError& error);

} // namespace reply
} // namespace kvnt
