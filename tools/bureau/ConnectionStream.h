#pragma once
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace kvnt::bureau {

// What one connection may cost the bureau.
struct ConnectionLimits {
    std::chrono::seconds request{60};  // a request must arrive whole, head and body, within this
    std::chrono::seconds write{30};    // the longest wait for the client to take more of a reply
    std::chrono::seconds idle{5};      // between two requests of one connection
    std::size_t headBytes = 32u << 10; // request line and headers
    std::size_t headLines = 100;
};

// One client connection, plain or TLS (`ssl` set), as the HTTP server reads and writes it: every
// read waits no longer than the request's deadline, and the request line and headers are
// counted, so that a slow or endless sender costs a worker no longer than ConnectionLimits::request
// and no more memory than their size. Once a limit is passed every read fails and the
// connection ends after its reply.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, SSL* ssl, const ConnectionLimits& limits);

    // The next request begins: a new deadline, a new head.
    void BeginRequest();
    // Waits for the first byte of the next request, up to ConnectionLimits::idle; false when none
    // came (or `running` turned false meanwhile).
    bool AwaitRequest(const std::atomic<socket_t>& running);
    // A limit was passed or a handler asked for it: no further request on this connection.
    bool Ended() const { return ended_; }
    void End() { ended_ = true; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    bool Buffered() const;
    ssize_t ReadTls();
    // Waits until the socket can be read (`events` POLLIN) or written (POLLOUT), up to `limit`.
    bool Wait(short events, std::chrono::milliseconds limit) const;
    std::chrono::milliseconds UntilDeadline() const;
    void CountHead(const char* data, std::size_t size);

    socket_t sock_;
    SSL* ssl_;
    ConnectionLimits limits_;
    std::chrono::steady_clock::time_point deadline_;
    char buffer_[16384];
    std::size_t begin_ = 0, end_ = 0;
    bool inHead_ = true;
    std::size_t headBytes_ = 0, headLines_ = 0;
    char lastTwo_[2] = {0, 0};  // the head ends with an empty line
    bool ended_ = false;
};

} // namespace kvnt::bureau
