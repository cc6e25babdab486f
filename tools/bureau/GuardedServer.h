#pragma once
#include "ConnectionStream.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace kvnt::bureau {

// cpp-httplib's server with its connections read through ConnectionStream (plain or TLS), so that
// every connection keeps ConnectionLimits, and turned away with 503 when ConnectionQueue has no
// room. Handlers may end their connection after the reply (EndConnection).
class GuardedServer : public httplib::Server {
public:
    // TLS with the PEM files of the certificate (its chain may follow it) and its key, when given;
    // throws std::runtime_error when they cannot be used.
    GuardedServer(const ConnectionLimits& limits, const std::string& certificate, const std::string& key);
    ~GuardedServer() override;

    // From a handler: no further request on its connection (a body left unread, for one).
    static void EndConnection();
    // After binding: room for ListenBacklog connections that arrive at the same moment.
    void WidenBacklog();

    static constexpr int ListenBacklog = 512;

private:
    bool process_and_close_socket(socket_t sock) override;
    void Serve(ConnectionStream& stream, SSL* ssl);

    ConnectionLimits limits_;
    SSL_CTX* tls_ = nullptr;
};

} // namespace kvnt::bureau
