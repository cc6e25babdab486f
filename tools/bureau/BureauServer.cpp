/*
 * Serves the bureau over HTTP or HTTPS. The constructor sets up a bounded connection queue, socket
 * options, a screen that runs before routing, the command table, and routes for the console, the
 * bulletin page, update files and the verify page. A console request goes through these steps in
 * order: Screen, HandleConsole (which catches any std::exception), Respond, Dispatch and Run.
 * Respond decodes the query, reads a capped body and answers the connection test. Dispatch checks
 * the command and its parameters, borrows a database connection and admits the caller through
 * Gatekeeper. Run calls the handler again after each StoreConflict. Text replies are converted to
 * GBK, and each refusal starts with a mark that the matched command entry may replace.
 */
#include "BureauServer.h"

#include "ConnectionQueue.h"
#include "Gatekeeper.h"
#include "HtmlText.h"
#include "foundation/Clock.h"
#include "foundation/TextCodec.h"
#include "maintenance/PackageSignature.h"
#include "UpdatePublisher.h"
#include "VerifyPage.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>

namespace kvnt::bureau {
namespace {

constexpr const char* TextType = "text/html; charset=GBK";
constexpr const char* PacketType = "text/xml; charset=GBK";

// Returns everything after the first '?', or an empty string when there is none;
// "/kvnt/KVNTConsole?command=x&a=1" gives "command=x&a=1".
std::string QueryOf(const std::string& target)
{
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Bulletin texts are plain text; line ends become line breaks.
std::string Html(const std::string& text)
{
    std::string out;
    // Escaping runs first, so the "<br>" added here is not itself escaped.
    for (char c : HtmlText(text))
        out += c == '\n' ? std::string("<br>") : std::string(1, c);
    return out;
}

// A refusal of the request as a whole, before any command: the connection ends after it.
void RefuseRequest(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(Utf8ToGbk("■" + text), TextType);
    GuardedServer::EndConnection();
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

BureauServer::BureauServer(Database& database, std::string fixedDate, const Settings& settings, const TlsFiles* tls)
    : database_(database), fixedDate_(std::move(fixedDate)), settings_(settings), scheme_(tls ? "https://" : "http://"),
      http_(std::make_unique<GuardedServer>(settings.connection, tls ? tls->certificate : "", tls ? tls->key : ""))
{
    // The library calls this factory later, so it captures settings by value. A maxConnections of
    // 0 means 8 per worker; for example, 32 workers allow 256 connections.
    http_->new_task_queue = [settings] {
        const auto workers = static_cast<std::size_t>(settings.workers);
        const std::size_t connections = settings.maxConnections ? settings.maxConnections : 8 * workers;
        return new ConnectionQueue(workers, connections);
    };
    http_->set_keep_alive_max_count(KeepAliveRequests);
    // A reply goes out in more than one write; with Nagle's algorithm the second waits for the
    // client's delayed acknowledgement, some 40 ms on every request.
    http_->set_tcp_nodelay(true);
    // What no handler reads itself: the body of a request that should have none.
    http_->set_payload_max_length(settings.maxBody);
    // Screen runs before any route matches, so its refusals cover every path, including the update
    // and verify pages.
    http_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Screen(req, res); });
    AddLoginCommands(commands_);
    AddStockCommands(commands_);
    AddMaintenanceCommands(commands_);
    AddIssueCommands(commands_);
    AddSubUserCommands(commands_);
    AddActivationCommands(commands_);
    AddKeyCommands(commands_);
    AddOfflineUploadCommands(commands_);
    AddAftercareCommands(commands_);
    // Without the library's SO_REUSEPORT: a second bureau on the same port must fail, not share it.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto console = [this](const httplib::Request& req, httplib::Response& res) { HandleConsole(req, res, nullptr); };
    http_->Get("/kvnt/KVNTConsole", console);
    http_->Post("/kvnt/KVNTConsole", console);
    // This registration passes Respond a ContentReader, so a posted body is read and capped there
    // rather than buffered whole by the library.
    http_->Post("/kvnt/KVNTConsole",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
                    HandleConsole(req, res, &body);
                });
    http_->Get("/kvnt/ReportMsg.htm",
              [this](const httplib::Request& req, httplib::Response& res) { HandleBulletin(req, res); });
    // The three groups become req.matches[1..3] for HandleUpdateFile; in
    // "/kvnt/update/client/1.2.3/setup.exe" they are "client", "1.2.3" and "setup.exe".
    http_->Get(R"(/kvnt/update/([a-z]+)/([0-9.]+)/([A-Za-z.]+))",
               [this](const httplib::Request& req, httplib::Response& res) { HandleUpdateFile(req, res); });
    // The verify page uses the same client-address rule as the console, proxies included.
    RegisterVerifyPage(*http_, database_, [this](const httplib::Request& req) { return ClientAddress(req); });
}

int BureauServer::Bind(const std::string& host, int port)
{
    // bind_to_any_port already returns the port or -1, while bind_to_port returns a bool, which is
    // mapped here to the requested port or -1.
    const int bound = port == 0 ? http_->bind_to_any_port(host) : http_->bind_to_port(host, port) ? port : -1;
    // The backlog is widened only once a socket is actually bound.
    if (bound >= 0)
        http_->WidenBacklog();
    return bound;
}

void BureauServer::Run()
{
    http_->listen_after_bind();
}

void BureauServer::Stop()
{
    http_->stop();
}

std::string BureauServer::Today() const
{
    return fixedDate_.empty() ? DateText(SystemClock().Now()) : fixedDate_;
}

httplib::Server::HandlerResponse BureauServer::Screen(const httplib::Request& req, httplib::Response& res)
{
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
        RefuseRequest(res, 415, "请求格式错误：数据不能压缩！");
        return httplib::Server::HandlerResponse::Handled;
    }
    // A missing Content-Length reads as 0. Any Transfer-Encoding header counts as a body even when
    // the chunked body would be empty.
    const bool body = req.get_header_value<std::uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding");
    if (body && req.method != "POST") {
        RefuseRequest(res, 400, "请求格式错误：该请求不能带有数据！");
        return httplib::Server::HandlerResponse::Handled;
    }
    // Unhandled lets routing go on to the matching handler.
    return httplib::Server::HandlerResponse::Unhandled;
}

std::string BureauServer::ClientAddress(const httplib::Request& req) const
{
    const auto& proxies = settings_.trustedProxies;
    const std::size_t headers = req.get_header_value_count("X-Forwarded-For");
    // X-Forwarded-For is honoured only when the direct peer is listed in trustedProxies, so no
    // other sender can choose the address that throttling and logging see.
    if (headers == 0 || std::find(proxies.begin(), proxies.end(), req.remote_addr) == proxies.end())
        return req.remote_addr;
    // The proxy adds the address it took the request from last, as a value or a header of its
    // own; whatever comes before it, the client may have written.
    const std::string forwarded = req.get_header_value("X-Forwarded-For", headers - 1);
    return Trimmed(forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1));
}

void BureauServer::HandleConsole(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader* body)
{
    try {
        Respond(req, res, body);
    } catch (const std::exception& e) {
        // The request itself is never logged: it carries the password.
        std::cerr << "kvnt-bureau: request failed: " << e.what() << std::endl;
        // The client gets only a generic apology; the exception text goes to stderr alone.
        res.set_content(Utf8ToGbk("■服务器处理请求时出错，请稍后再试！"), TextType);
    }
}

void BureauServer::Respond(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body)
{
    std::string error;
    auto request = BureauRequest::Decode(QueryOf(req.target), error);
    if (!request)
        return RefuseRequest(res, 200, error);
    if (body) {
        // sendoffxml uploads get the larger maxUpload cap, and every other command gets maxBody.
        const std::size_t limit = request->Value("command") == "sendoffxml" ? settings_.maxUpload : settings_.maxBody;
        std::string bytes;
        // Counted as it arrives, whatever length the request announced.
        const bool whole = req.get_header_value<std::uint64_t>("Content-Length") <= limit &&
                           (*body)([&](const char* data, std::size_t size) {
                               if (bytes.size() + size > limit)
                                   return false;
                               bytes.append(data, size);
                               return true;
                           });
        if (!whole)
            return RefuseRequest(res, 413, "请求的数据过大！");
        // TakeBody may still reject the body's content, and it then reports why in error.
        if (!request->TakeBody(std::move(bytes), request->Value("command") != "sendoffxml", error))
            return RefuseRequest(res, 200, error);
    }
    // The connection test is answered before any command checks, so it needs no command parameter.
    if (request->Has("NetTest")) {
        res.set_content(Utf8ToGbk("网络发票服务器连接正常"), TextType);
        return;
    }
    // The default mark stands unless Dispatch finds the command, so an unknown command is refused
    // with "■".
    std::string mark = "■";
    const BureauReply reply = Dispatch(*request, scheme_ + req.get_header_value("Host") + "/kvnt", ClientAddress(req), mark);
    switch (reply.kind) {
    case BureauReply::Kind::Packet:
        // Packets are sent as their bytes stand, with no GBK conversion.
        res.set_content(reply.body, PacketType);
        break;
    case BureauReply::Kind::Refusal:
        res.set_content(Utf8ToGbk(mark + reply.body), TextType);
        break;
    case BureauReply::Kind::Text:
        res.set_content(Utf8ToGbk(reply.body), TextType);
        break;
    case BureauReply::Kind::Cut:
        // The length announces the whole packet; half of it goes out, then the connection drops.
        res.set_content_provider(reply.body.size(), PacketType,
                                 [body = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;
                                     sink.write(body.data(), body.size() / 2);
                                     return true;
                                 });
        break;
    }
}

BureauReply BureauServer::Dispatch(const BureauRequest& request, const std::string& baseUrl,
                                   const std::string& client, std::string& refusalMark)
{
    const std::string command = request.Value("command");
    const CommandEntry* entry = commands_.Find(command);
    // The mark is taken before the checks below, so even a missing-parameter refusal of a known
    // command carries that command's mark.
    if (entry)
        refusalMark = entry->refusalMark;
    // Missing parameters are reported ahead of an unknown command.
    const std::string missing = Gatekeeper::MissingParameters(request);
    if (!missing.empty())
        return BureauReply::Refusal("请求缺少参数：" + missing + "！");
    if (!entry)
        return BureauReply::Refusal("未知的系统指令：" + command + "！");
    // The lease holds one connection for the whole command, retries included, and the store works
    // on that connection.
    const Database::Lease connection = database_.Borrow();
    BureauStore store(*connection, database_.Location().dir);
    // Admit yields either a refusal text or the admitted Caller.
    auto admitted = Gatekeeper(store, credentials_, settings_.throttle, client).Admit(request, *entry);
    if (auto* refusal = std::get_if<std::string>(&admitted))
        return BureauReply::Refusal(*refusal);
    // The date is fixed once, so every retry of the handler sees the same day.
    const std::string today = Today();
    return Run(*entry, {request, std::get<Caller>(admitted), store, today, baseUrl});
}

BureauReply BureauServer::Run(const CommandEntry& entry, const CommandCall& call)
{
    // Each worker thread seeds its own generator once, so threads need no lock to draw numbers.
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        try {
            return entry.handler(call);
        } catch (const StoreConflict&) {
            // The conflict is rethrown on the last attempt.
            if (attempt == ConflictAttempts)
                throw;
            // Apart, so that the commands that met do not meet again at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % (5 * attempt) + 1));
        }
    }
}

void BureauServer::HandleBulletin(const httplib::Request&, httplib::Response& res)
{
    std::string title, text;
    // A setting that is absent reads as "", so the page is still served, just empty. Only a
    // database error gives a 500 with no body.
    try {
        const Database::Lease connection = database_.Borrow();
        BureauStore store(*connection, database_.Location().dir);
        title = store.Setting("bulletin_title");
        text = store.Setting("bulletin_text");
    } catch (const std::exception& e) {
        std::cerr << "kvnt-bureau: bulletin failed: " << e.what() << std::endl;
        res.status = 500;
        return;
    }
    const std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">"
                             "<title>" + Html(title) + "</title></head><body><h3>" + Html(title) + "</h3><p>" +
                             Html(text) + "</p></body></html>";
    res.set_content(Utf8ToGbk(page), TextType);
}

void BureauServer::HandleUpdateFile(const httplib::Request& req, httplib::Response& res)
{
    // Without a folder the request fails at once, without borrowing a connection.
    if (database_.Location().dir.empty()) {
        res.status = 404;  // no folder of published updates was given
        return;
    }
    const Database::Lease connection = database_.Borrow();
    BureauStore store(*connection, database_.Location().dir);
    const std::optional<std::string> path =
        UpdatePublisher(store).FileFor(req.matches[1], req.matches[2], req.matches[3]);
    // An unknown name and an unreadable file both end in the same 404.
    const std::optional<std::string> bytes = path ? package::ReadWholeFile(*path) : std::nullopt;
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(*bytes, "application/octet-stream");
}

} // namespace kvnt::bureau
