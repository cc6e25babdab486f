/*
 * Serves the local API over HTTP. The constructor sets the library's limits and time-outs, adds a
 * pre-routing check on the total size of the headers, and adds an error handler that turns the
 * library's own bare answers into problem bodies. It then adds the routes. Every route except the
 * description goes through Route and Serve, which check the bearer token, take an ApiTurn, run the
 * handler with its exceptions caught, and write the reply. Bind must come before Run, which serves
 * until Stop.
 */
#include "cli/ApiServer.h"

#include "cli/ApiToken.h"
#include "cli/ApiTurn.h"
#include "cli/InvoiceApi.h"
#include "cli/OpenApiDocument.h"

#include <httplib.h>

#include <regex>

namespace kvnt::cli {
namespace {

// A draft or a void's reason is a few kilobytes at most.
constexpr std::size_t MaxBody = 64 * 1024;
// The library bounds each header line; these bound a request's headers together.
constexpr std::size_t MaxHeaders = 64;
// Together with MaxHeaders, this is checked by the pre-routing handler against the sum of all
// header names and values.
constexpr std::size_t MaxHeaderBytes = 32 * 1024;
// Used for the read, write and keep-alive time-outs alike.
constexpr time_t TimeoutSeconds = 10;
// Size of the thread pool; requests may still wait on each other for their turn in ApiTurn.
constexpr std::size_t Workers = 8;
// Three groups in order: the seven-digit kind, a code of 1 to 20 letters or digits, and a number
// of 1 to 8 digits. For example, /v1/invoices/1234567/AB12/42 gives kind 1234567, code AB12 and
// number 42.
constexpr const char* InvoicePattern = R"(/v1/invoices/([0-9]{7})/([0-9A-Za-z]{1,20})/([0-9]{1,8}))";

// The extra headers are set after the content, and Cache-Control is set on every reply written
// here, errors included.
void Write(const ApiReply& reply, httplib::Response& res)
{
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
    for (const auto& [name, value] : reply.headers)
        res.set_header(name.c_str(), value);
    // Invoices and the payers' identity numbers are kept by no cache on the way.
    res.set_header("Cache-Control", "no-store");
}

// Any status not listed gets a generic title by class: below 500 "bad request", otherwise
// "internal error".
std::string StatusTitle(int status)
{
    switch (status) {
    case 404:
        return "没有这个接口";
    case 405:
        return "接口不支持这个请求方法";
    case 413:
        return "请求内容过大";
    case 414:
        return "请求地址过长";
    default:
        return status < 500 ? "请求不正确" : "服务器内部错误";
    }
}

// The whole text must match, not just a part of it; the pattern is compiled again on each call.
bool Shaped(const std::string& text, const char* pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

// The Idempotency-Key as sent, with or without the quotes of a structured string: visible ASCII,
// at most 255 characters. "" when it is missing or not such a key.
std::string IdempotencyKey(const httplib::Request& req)
{
    // Quotes are stripped only when they close both ends: "k-1" (quoted) becomes k-1. The range !
    // to ~ leaves out spaces and control characters, so a key containing a space gives "".
    std::string key = req.get_header_value("Idempotency-Key");
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"')
        key = key.substr(1, key.size() - 2);
    return Shaped(key, "[!-~]{1,255}") ? key : std::string();
}

InvoiceName NameOf(const httplib::Request& req)
{
    // Only valid inside handlers of routes built on InvoicePattern, whose three groups fill
    // matches 1 to 3.
    return {req.matches[1].str(), req.matches[2].str(), req.matches[3].str()};
}

// What a request with a body must say it sends.
bool SendsJson(const httplib::Request& req)
{
    // A prefix test, so "application/json; charset=utf-8" passes; the comparison is
    // case-sensitive.
    return req.get_header_value("Content-Type").rfind("application/json", 0) == 0;
}

ApiReply NotJson()
{
    return ProblemReply(415, "请求内容必须是JSON", "请用Content-Type: application/json发送");
}

} // namespace

ApiServer::ApiServer(InvoiceApi& api, const ApiToken& token, ApiTurn& turn)
    : api_(api), token_(token), turn_(turn), http_(std::make_unique<httplib::Server>())
{
    // The library calls this factory to make its task queue, so requests are handled on a pool of
    // Workers threads.
    http_->new_task_queue = [] { return new httplib::ThreadPool(Workers); };
    http_->set_payload_max_length(MaxBody);
    http_->set_read_timeout(TimeoutSeconds, 0);
    http_->set_write_timeout(TimeoutSeconds, 0);
    http_->set_keep_alive_timeout(TimeoutSeconds);
    // Replies go out in more than one write: without this each waits for a delayed acknowledgement.
    http_->set_tcp_nodelay(true);
    // A second server on the same port must fail, not share it.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Either bound alone rejects the request: 65 tiny headers get 431 just as 3 headers of 20 KB
    // each do.
    http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        std::size_t bytes = 0;
        for (const auto& [name, value] : req.headers)
            bytes += name.size() + value.size();
        if (req.headers.size() <= MaxHeaders && bytes <= MaxHeaderBytes)
            return httplib::Server::HandlerResponse::Unhandled;
        Write(ProblemReply(431, "请求头过大"), res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // What the library answers by itself (no such route, a body beyond the limit) is a problem too.
    http_->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A reply that already has a body, such as one from Write, is left as it is; only the
        // library's empty answers get a problem body.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        Write(ProblemReply(res.status, StatusTitle(res.status)), res);
        return httplib::Server::HandlerResponse::Handled;
    }));
    AddRoutes();
}

ApiServer::~ApiServer() = default;

void ApiServer::AddRoutes()
{
    // Registered directly rather than through Route, so the description needs no token and takes
    // no turn.
    http_->Get("/openapi.json", [](const httplib::Request&, httplib::Response& res) {
        Write({200, "application/json", OpenApiDocument(), {}}, res);
    });
    // The key is checked before the content type, so a request missing both gets the 400 for the
    // key.
    Route("POST", "/v1/invoices", Access::Issuing, [this](const httplib::Request& req) {
        const std::string key = IdempotencyKey(req);
        if (key.empty())
            return ProblemReply(400, "缺少幂等键", "开票请求必须带有Idempotency-Key（1至255个可见ASCII字符）");
        return SendsJson(req) ? api_.Issue(key, req.body) : NotJson();
    });
    Route("GET", "/v1/invoices", Access::Reading, [this](const httplib::Request& req) {
        const std::string from = req.get_param_value("from");
        const std::string to = req.get_param_value("to");
        const std::string kind = req.get_param_value("kind");
        const char* date = "[0-9]{4}-[0-9]{2}-[0-9]{2}";
        // The pattern checks only the shape, not whether a month or day exists.
        if (!Shaped(from, date) || !Shaped(to, date) || !(kind.empty() || Shaped(kind, "[0-9]{7}")))
            return ProblemReply(400, "查询条件不正确", "from和to为yyyy-mm-dd，kind为七位发票种类代码");
        // String order matches date order because both dates have the fixed yyyy-mm-dd width.
        if (from > to)
            return ProblemReply(400, "查询条件不正确", "对不起，【开票日期起】不能大于【开票日期止】");
        return api_.List(from, to, kind);
    });
    Route("GET", InvoicePattern, Access::Reading,
          [this](const httplib::Request& req) { return api_.Find(NameOf(req)); });
    Route("GET", std::string(InvoicePattern) + "/pdf", Access::Reading,
          [this](const httplib::Request& req) { return api_.Pdf(NameOf(req)); });
    Route("POST", std::string(InvoicePattern) + "/void", Access::Issuing, [this](const httplib::Request& req) {
        return SendsJson(req) ? api_.Void(NameOf(req), req.body) : NotJson();
    });
    Route("POST", std::string(InvoicePattern) + "/red", Access::Issuing,
          [this](const httplib::Request& req) { return api_.Red(NameOf(req)); });
    Route("GET", "/v1/stock", Access::Reading, [this](const httplib::Request&) { return api_.Stock(); });
}

// Only GET is told apart; any other method string is registered as POST.
void ApiServer::Route(const char* method, const std::string& pattern, Access access, Handler handler)
{
    auto serve = [this, access, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, access, handler);
    };
    if (std::string(method) == "GET")
        http_->Get(pattern, serve);
    else
        http_->Post(pattern, serve);
}

// The token is checked first, so a caller without it never waits for a turn. The turn declared in
// the else-if condition lives through the else branch, so the handler runs while holding it, and
// the turn is given up before the reply is written.
void ApiServer::Serve(const httplib::Request& req, httplib::Response& res, Access access, const Handler& handler)
{
    ApiReply reply;
    if (!token_.Accepts(req.get_header_value("Authorization"))) {
        reply = ProblemReply(401, "未授权", "请在Authorization中给出程序目录中api-token的令牌：Bearer 令牌");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
    } else if (const std::optional<ApiTurn::Held> turn = turn_.Take(access == Access::Issuing); !turn) {
        reply = ProblemReply(503, "正在处理另一个开票请求，请稍后重试",
                             "本程序目录中的开票（接口的另一个请求、批量开票）在等待时间内没有结束");
        reply.headers.emplace_back("Retry-After", "5");
    } else {
        try {
            reply = handler(req);
        } catch (const std::exception& e) {
            reply = ProblemReply(500, "处理请求时发生异常", e.what());
        }
    }
    Write(reply, res);
}

// With port 0, the answer is the port the library picked.
int ApiServer::Bind(const std::string& host, int port)
{
    if (port == 0)
        return http_->bind_to_any_port(host);
    return http_->bind_to_port(host, port) ? port : -1;
}

void ApiServer::Run()
{
    // Uses the socket bound by Bind, so Bind must have succeeded first.
    http_->listen_after_bind();
}

void ApiServer::Stop()
{
    http_->stop();
}

} // namespace kvnt::cli
