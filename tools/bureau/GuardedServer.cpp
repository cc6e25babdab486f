#include "GuardedServer.h"

#include "ConnectionQueue.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <stdexcept>

namespace kvnt::bureau {
namespace {

thread_local ConnectionStream* current = nullptr;

SSL_CTX* TlsContext(const std::string& certificate, const std::string& key)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
        SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_check_private_key(context) == 1) {
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE);
        return context;
    }
    ERR_clear_error();
    SSL_CTX_free(context);
    throw std::runtime_error("cannot use the TLS certificate " + certificate + " with its key " + key);
}

// The handshake of a non-blocking socket, within the time a request may take.
bool Handshake(SSL* ssl, socket_t sock, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int done = SSL_accept(ssl);
        if (done == 1)
            return true;
        const int error = SSL_get_error(ssl, done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{sock, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
    }
}

} // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits, const std::string& certificate, const std::string& key)
    : limits_(limits), tls_(certificate.empty() ? nullptr : TlsContext(certificate, key))
{
}

GuardedServer::~GuardedServer()
{
    SSL_CTX_free(tls_);
}

void GuardedServer::EndConnection()
{
    if (current)
        current->End();
}

// The library listens with the backlog it was built with (5): the kernel drops connections beyond
// it, and their clients try again only a second later.
void GuardedServer::WidenBacklog()
{
    if (::listen(svr_sock_, ListenBacklog) != 0)
        throw std::runtime_error("listen failed");
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    if (ConnectionQueue::Overflowing()) {
        if (!tls_) {
            static constexpr char Busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(sock, Busy, sizeof Busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    } else if (!tls_) {
        ConnectionStream stream(sock, nullptr, limits_);
        Serve(stream, nullptr);
    } else if (SSL* ssl = SSL_new(tls_)) {
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
        if (SSL_set_fd(ssl, sock) == 1 && Handshake(ssl, sock, limits_.request)) {
            ConnectionStream stream(sock, ssl, limits_);
            Serve(stream, ssl);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

void GuardedServer::Serve(ConnectionStream& stream, SSL* ssl)
{
    current = &stream;
    for (std::size_t left = keep_alive_max_count_; left > 0 && stream.AwaitRequest(svr_sock_); --left) {
        stream.BeginRequest();
        bool closed = false;
        const bool served = process_request(stream, left == 1, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
        if (!served || closed || stream.Ended())
            break;
    }
    current = nullptr;
}

} // namespace kvnt::bureau
