#pragma once
#include "CommandTable.h"
#include "ConnectionStream.h"
#include "CredentialCache.h"
#include "Database.h"
#include "GuardedServer.h"
#include "LoginThrottle.h"

#include <memory>
#include <string>
#include <vector>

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
//
// What a client may cost is bounded (Settings): connections held, the time and size of a
// request's head, the size of its body (larger only for sendoffxml), no compressed body; a
// request value or body that no column could hold (a NUL) is refused as a bad request.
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

    struct Settings {
        int workers = DefaultWorkers;
        std::size_t maxConnections = 0;     // being served and waiting for a worker; 0: 8 per worker
        std::size_t maxBody = 1u << 20;     // a request's body
        std::size_t maxUpload = 16u << 20;  // the body of sendoffxml
        ConnectionLimits connection;
        ThrottleSettings throttle;
        // Load balancers whose X-Forwarded-For names the client, for the login throttle.
        std::vector<std::string> trustedProxies;
    };

    // fixedDate "yyyy-mm-dd" replaces today's date in replies; "" keeps the system date.
    // Throws std::runtime_error when the TLS files cannot be used.
    BureauServer(Database& database, std::string fixedDate, const Settings& settings, const TlsFiles* tls = nullptr);

    // Port 0 picks a free port. Returns the bound port, or -1.
    int Bind(const std::string& host, int port);
    void Run();   // serves until Stop()
    void Stop();  // from any thread

private:
    // `body` reads the request's body; none for a request without one.
    void HandleConsole(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body);
    void Respond(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body);
    // Refusals before the body is read: a compressed body, a body on a request that has none.
    httplib::Server::HandlerResponse Screen(const httplib::Request& req, httplib::Response& res);
    void HandleBulletin(const httplib::Request& req, httplib::Response& res);
    void HandleUpdateFile(const httplib::Request& req, httplib::Response& res);
    BureauReply Dispatch(const BureauRequest& request, const std::string& baseUrl, const std::string& client,
                         std::string& refusalMark);
    BureauReply Run(const CommandEntry& entry, const CommandCall& call);
    std::string Today() const;
    std::string ClientAddress(const httplib::Request& req) const;

    Database& database_;
    std::string fixedDate_;
    Settings settings_;
    // What the links the bureau hands out begin with: a client that reached it over TLS fetches
    // over TLS too.
    std::string scheme_;
    CommandTable commands_;
    CredentialCache credentials_;
    std::unique_ptr<GuardedServer> http_;
};

} // namespace kvnt::bureau
