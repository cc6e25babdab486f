#pragma once
#include "cli/CliSession.h"

#include <string>

namespace kvnt::cli {

struct ServeOptions {
    LoginOptions login;
    std::string host = "127.0.0.1";  // loopback unless --listen names another address
    int port = 8790;                 // 0: any free port
    bool offline = false;            // issue with the tax key alone
    int waitSeconds = 30;            // how long a request waits for its turn
};

// "HOST:PORT" ("[::1]:PORT" for IPv6) into the options; false when it is no such address.
bool ParseListen(const std::string& text, ServeOptions& options);

// `kvnt serve`: logs in as `kvnt issue` does (online, or with the key alone), writes a new token
// to api-token in the program folder, prints "listening on http://HOST:PORT" on stdout and serves
// the local API (ApiServer) until SIGINT or SIGTERM. Returns a CommandExit: NotDone when the login
// or the listening fails.
int RunServe(const ServeOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
