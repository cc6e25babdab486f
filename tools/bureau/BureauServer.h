#pragma once
#include "BureauStore.h"
#include "CommandTable.h"
#include "Gatekeeper.h"

#include <httplib.h>

#include <mutex>
#include <string>

namespace kvnt::bureau {

// The bureau over HTTP, below BaseUrl "/kvnt": "/KVNTConsole" (GET or POST) answers the
// connection test "?NetTest=NetTest" and dispatches every other request on its `command`;
// "/ReportMsg.htm" is the bulletin page; "/update/..." the published programs
// (UpdatePublisher). Replies are GBK.
class BureauServer {
public:
    // fixedDate "yyyy-mm-dd" replaces today's date in replies; "" keeps the system date.
    BureauServer(BureauStore& store, std::string fixedDate);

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
    CommandTable commands_;
    Gatekeeper gatekeeper_;
    std::mutex mutex_;  // one SQLite connection for all server threads
    httplib::Server http_;
};

} // namespace kvnt::bureau
