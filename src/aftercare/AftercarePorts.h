#pragma once

namespace kvnt {

class AppConfig;
class CaFunctions;
class Clock;
class ErrorLog;
class HttpClient;
class LocalStore;
class Prompter;
struct LoginContext;

// Everything the after-care functions reach out to.
struct AftercarePorts {
    LoginContext& login;
    const AppConfig& config;
    LocalStore& store;
    Prompter& prompter;
    const Clock& clock;
    const ErrorLog& log;
    HttpClient& client;
    CaFunctions& ca;
};

} // namespace kvnt
