#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kvnt::test {

struct HttpReply {
    long status = 0;
    std::string body;  // bytes as received
    std::string contentType;
};

// Blocking libcurl exchanges; a transport failure throws std::runtime_error.
HttpReply HttpGet(const std::string& url);
HttpReply HttpPost(const std::string& url, const std::string& body);

// "name=value&name=value" with every value sent as percent-encoded GBK (values are UTF-8).
using QueryParams = std::vector<std::pair<std::string, std::string>>;
std::string GbkQuery(const QueryParams& params);

// The built kvnt-bureau on a free loopback port, stopped (SIGTERM) when destroyed.
class BureauProcess {
public:
    // Runs kvnt-bureau --listen 127.0.0.1:0 on the folder's state (BureauState.h) with ARGS...
    // and waits for its "listening on" line; throws std::runtime_error when it does not come.
    // FAULT, when given, is the bureau's KVNT_FAULT; PROGRAM another kvnt-bureau than the built one.
    BureauProcess(const std::string& stateDir, const std::vector<std::string>& args, const std::string& fault = {},
                  const std::string& program = {});
    ~BureauProcess();
    BureauProcess(const BureauProcess&) = delete;
    BureauProcess& operator=(const BureauProcess&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;     // http://127.0.0.1:PORT/kvnt
    std::string ConsoleUrl() const;  // BaseUrl + "/KVNTConsole"
    // SIGTERM, then waits; the exit status (-1 when it did not end by itself in time).
    int Stop();

private:
    int pid_ = -1;
    int output_ = -1;  // read end of its stdout, kept open so that it never writes into a closed pipe
    int port_ = 0;
};

} // namespace kvnt::test
