#pragma once
#include <functional>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class ErrorLog;
class HttpClient;
class LocalStore;
class Prompter;
struct LoginContext;

// The update check as the hall of the running program makes it: the programs come through a
// download client of their own with the progress window, and a started upgrade hands over to
// programFolder + "Escalate" with ProgramDir. True when the program is to end.
std::function<bool()> HallUpdateCheck(LocalStore& store, const AppConfig& config, const LoginContext& login,
                                      Prompter& prompter, const Clock& clock, const ErrorLog& log,
                                      HttpClient& shared, std::string programFolder);

} // namespace kvnt
