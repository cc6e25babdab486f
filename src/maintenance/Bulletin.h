#pragma once
#include <optional>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class HttpClient;
class Prompter;

// The bureau's notice page and the marks that decide whether it opens by itself: the server
// announces a mark (读取信息标记); once the page has been shown it is kept as 公告信息标记
// by the hall, which holds both marks.
class Bulletin {
public:
    static constexpr const char* ReadMarkKey = "读取信息标记";
    static constexpr const char* NoticeMarkKey = "公告信息标记";

    Bulletin(const AppConfig& config, Prompter& prompter, const Clock& clock, HttpClient& client);

    static std::string PageUrl(const std::string& baseUrl);
    // The page opens by itself while the announced mark has not been shown yet.
    static bool Due(const std::string& readMark, const std::string& noticeMark);

    // The page as UTF-8 text; none when it cannot be loaded (a connection failure is reported
    // on the information lines).
    std::optional<std::string> Navigate(const std::string& baseUrl);

private:
    const AppConfig& config_;
    Prompter& prompter_;
    const Clock& clock_;
    HttpClient& client_;
};

} // namespace kvnt
