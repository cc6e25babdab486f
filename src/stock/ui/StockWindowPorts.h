#pragma once
#include "stock/KeyLoading.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kvnt {

class AppConfig;
class CertificateReader;
class Clock;
class ErrorLog;
class HttpClient;
class Prompter;
class SubUserLink;
class TNsrfpinfoForm;
struct LoginContext;

// What the sub-user window and the single user's activation window take from the hall.
struct StockWindowPorts {
    LoginContext& login;
    const AppConfig& config;
    Prompter& prompter;
    const Clock& clock;
    ErrorLog& log;
    HttpClient& client;
    CertificateReader* certificates = nullptr;  // full requests while CA use is on
    std::optional<KeySource> key;               // a key login's key loading; none: not offered
    std::function<void()> endProgram;
    TNsrfpinfoForm* limitsForm = nullptr;  // the program's one; none: the window makes its own
};

// The key loading of a window's activation: over the key of a key login, none otherwise.
inline std::unique_ptr<KeyLoading> KeyLoadingFor(const StockWindowPorts& ports, SubUserLink& link, const char* caption)
{
    if (!ports.key)
        return nullptr;
    return std::make_unique<KeyLoading>(*ports.key, link, ports.log, std::string(caption) + "窗体");
}

} // namespace kvnt
