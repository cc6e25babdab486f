#pragma once
#include "cli/ApiReply.h"

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kvnt::cli {

class ApiToken;
class ApiTurn;
class InvoiceApi;

// The local API on HTTP: its routes, the bearer token every route but the description asks for,
// the turns the requests take, and what a request may cost: bounded bodies and headers, and
// time-outs for connections that stall.
class ApiServer {
public:
    ApiServer(InvoiceApi& api, const ApiToken& token, ApiTurn& turn);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // The port it listens on (a free one for 0); -1 when it cannot listen there.
    int Bind(const std::string& host, int port);
    // Serves until Stop.
    void Run();
    void Stop();

private:
    using Handler = std::function<ApiReply(const httplib::Request&)>;
    enum class Access { Reading, Issuing };  // Issuing: it changes something on the bureau

    void Route(const char* method, const std::string& pattern, Access access, Handler handler);
    void Serve(const httplib::Request& req, httplib::Response& res, Access access, const Handler& handler);
    void AddRoutes();

    InvoiceApi& api_;
    const ApiToken& token_;
    ApiTurn& turn_;
    std::unique_ptr<httplib::Server> http_;
};

} // namespace kvnt::cli
