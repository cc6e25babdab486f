#pragma once
#include "CommandTable.h"
#include "Database.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace kvnt::bureau {

// The bureau over HTTP, below BaseUrl "/kvnt": "/KVNTConsole" (GET or POST) answers the
// connection test "?NetTest=NetTest" and dispatches every other request on its `command`;
// "/ReportMsg.htm" is the bulletin page; "/update/..." the published programs
// (UpdatePublisher). Replies are GBK. Over https when given a certificate.
//
// Requests run side by side on `workers` threads, each on a database connection of its own for
// as long as it runs; nothing a request needs lives in this process alone, so any number of
// bureau processes may serve one PostgreSQL database behind a load balancer. A command that
// ends in StoreConflict (BureauStore) is run again, up to ConflictAttempts times.
class BureauServer {
public:
    // The PEM files of the server's certificate (its chain may follow it) and key.
    struct TlsFiles {
        std::string certificate;
        std::string key;
    };

    static constexpr int DefaultWorkers = 32;
    // Requests one connection may carry before the server closes it.
    static constexpr int KeepAliveRequests = 100;
    static constexpr int ConflictAttempts = 8;

    // fixedDate "yyyy-mm-dd" replaces today's date in replies; "" keeps the system date.
    // Throws std::runtime_error when the TLS files cannot be used.
    BureauServer(Database& database, std::string fixedDate, int workers, const TlsFiles* tls = nullptr);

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
    BureauReply Run(const CommandEntry& entry, const CommandCall& call);
    std::string Today() const;

    Database& database_;
    std::string fixedDate_;
    // What the links the bureau hands out begin with: a client that reached it over TLS fetches
    // over TLS too.
    std::string scheme_;
    CommandTable commands_;
    std::unique_ptr<httplib::Server> http_;
};

} // namespace kvnt::bureau
