#pragma once
#include "BureauStore.h"
#include "CommandTable.h"
#include "Gatekeeper.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>

namespace kvnt::bureau {

// The bureau over HTTP, below BaseUrl "/kvnt": "/KVNTConsole" (GET or POST) answers the
// connection test "?NetTest=NetTest" and dispatches every other request on its `command`;
// "/ReportMsg.htm" is the bulletin page; "/update/..." the published programs
// (UpdatePublisher). Replies are GBK. Over https when given a certificate.
class BureauServer {
public:
    // The PEM files of the server's certificate (its chain may follow it) and key.
    struct TlsFiles {
        std::string certificate;
        std::string key;
    };

    // fixedDate "yyyy-mm-dd" replaces today's date in replies; "" keeps the system date.
    // Throws std::runtime_error when the TLS files cannot be used.
    BureauServer(BureauStore& store, std::string fixedDate, const TlsFiles* tls = nullptr);

    // Port 0 picks a free port. Returns the bound port, or -1.
    int Bind(const std::string& host, int port);
    void Run();   // serves until Stop()
    void Stop();  // from any thread

private:
    void HandleConsole(const httplib::Request& req, httplib::Response& res);
    void Respond(const httplib::Request& req, httplib::Response& res);
    void HandleBulletin(const httplib::Request& req, httplib::Response& res);
    void HandleUpdateFile(const httplib::Request& req, httplib::Response& res);
    BureauReply Dispatch(const BureauRequest& request, const std::string& baseUrl, std::string& refusalMark);
    std::string Today() const;

    BureauStore& store_;
    std::string fixedDate_;
    // What the links the bureau hands out begin with: a client that reached it over TLS fetches
    // over TLS too.
    std::string scheme_;
    CommandTable commands_;
    Gatekeeper gatekeeper_;
    std::mutex mutex_;  // one SQLite connection for all server threads
    std::unique_ptr<httplib::Server> http_;
};

} // namespace kvnt::bureau
