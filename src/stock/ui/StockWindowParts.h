#pragma once
#include <functional>

namespace kvnt {

class ActivationKey;
class AppConfig;
class CertificateReader;
class Clock;
class ErrorLog;
class HttpClient;
class Prompter;
class TNsrfpinfoForm;
struct LoginContext;

// What the sub-user window and the single user's activation window take from the hall.
struct StockWindowParts {
    LoginContext& login;
    const AppConfig& config;
    Prompter& prompter;
    const Clock& clock;
    ErrorLog& log;
    HttpClient& client;
    CertificateReader* certificates = nullptr;  // full requests while CA use is on
    ActivationKey* key = nullptr;               // a key login's loading; none: not offered
    std::function<void()> endProgram;
    TNsrfpinfoForm* limitsForm = nullptr;  // the program's one; none: the window makes its own
};

} // namespace kvnt
