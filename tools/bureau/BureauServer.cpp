#include "BureauServer.h"

#include "Gatekeeper.h"
#include "foundation/Clock.h"
#include "foundation/TextCodec.h"
#include "maintenance/PackageSignature.h"
#include "UpdatePublisher.h"

#include <chrono>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>

namespace kvnt::bureau {
namespace {

constexpr const char* TextType = "text/html; charset=GBK";
constexpr const char* PacketType = "text/xml; charset=GBK";

std::string QueryOf(const std::string& target)
{
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Bulletin texts are plain text; line ends become line breaks.
std::string Html(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

std::unique_ptr<httplib::Server> MakeServer(const BureauServer::TlsFiles* tls)
{
    if (!tls)
        return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
    if (!server->is_valid())
        throw std::runtime_error("cannot use the TLS certificate " + tls->certificate + " with its key " + tls->key);
    return server;
}

} // namespace

BureauServer::BureauServer(Database& database, std::string fixedDate, int workers, const TlsFiles* tls)
    : database_(database), fixedDate_(std::move(fixedDate)), scheme_(tls ? "https://" : "http://"),
      http_(MakeServer(tls))
{
    http_->new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
    http_->set_keep_alive_max_count(KeepAliveRequests);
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
    auto console = [this](const httplib::Request& req, httplib::Response& res) { HandleConsole(req, res); };
    http_->Get("/kvnt/KVNTConsole", console);
    http_->Post("/kvnt/KVNTConsole", console);
    http_->Get("/kvnt/ReportMsg.htm",
              [this](const httplib::Request& req, httplib::Response& res) { HandleBulletin(req, res); });
    http_->Get(R"(/kvnt/update/([a-z]+)/([0-9.]+)/([A-Za-z.]+))",
               [this](const httplib::Request& req, httplib::Response& res) { HandleUpdateFile(req, res); });
}

int BureauServer::Bind(const std::string& host, int port)
{
    if (port == 0)
        return http_->bind_to_any_port(host);
    return http_->bind_to_port(host, port) ? port : -1;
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

void BureauServer::HandleConsole(const httplib::Request& req, httplib::Response& res)
{
    try {
        Respond(req, res);
    } catch (const std::exception& e) {
        // The request itself is never logged: it carries the password.
        std::cerr << "kvnt-bureau: request failed: " << e.what() << std::endl;
        res.set_content(Utf8ToGbk("■服务器处理请求时出错，请稍后再试！"), TextType);
    }
}

void BureauServer::Respond(const httplib::Request& req, httplib::Response& res)
{
    std::string error;
    auto request = BureauRequest::Decode(QueryOf(req.target), req.body, error);
    if (!request) {
        res.set_content(Utf8ToGbk("■" + error), TextType);
        return;
    }
    if (request->Has("NetTest")) {
        res.set_content(Utf8ToGbk("网络发票服务器连接正常"), TextType);
        return;
    }
    std::string mark = "■";
    const BureauReply reply = Dispatch(*request, scheme_ + req.get_header_value("Host") + "/kvnt", mark);
    switch (reply.kind) {
    case BureauReply::Kind::Packet:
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
                                   std::string& refusalMark)
{
    const std::string command = request.Value("command");
    const CommandEntry* entry = commands_.Find(command);
    if (entry)
        refusalMark = entry->refusalMark;
    const std::string missing = Gatekeeper::MissingParameters(request);
    if (!missing.empty())
        return BureauReply::Refusal("请求缺少参数：" + missing + "！");
    if (!entry)
        return BureauReply::Refusal("未知的系统指令：" + command + "！");
    const Database::Lease connection = database_.Borrow();
    BureauStore store(*connection, database_.Location().dir);
    auto admitted = Gatekeeper(store).Admit(request, *entry);
    if (auto* refusal = std::get_if<std::string>(&admitted))
        return BureauReply::Refusal(*refusal);
    const std::string today = Today();
    return Run(*entry, {request, std::get<Caller>(admitted), store, today, baseUrl});
}

BureauReply BureauServer::Run(const CommandEntry& entry, const CommandCall& call)
{
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        try {
            return entry.handler(call);
        } catch (const StoreConflict&) {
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
    if (database_.Location().dir.empty()) {
        res.status = 404;  // no folder of published updates was given
        return;
    }
    const Database::Lease connection = database_.Borrow();
    BureauStore store(*connection, database_.Location().dir);
    const std::optional<std::string> path =
        UpdatePublisher(store).FileFor(req.matches[1], req.matches[2], req.matches[3]);
    const std::optional<std::string> bytes = path ? package::ReadWholeFile(*path) : std::nullopt;
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(*bytes, "application/octet-stream");
}

} // namespace kvnt::bureau
