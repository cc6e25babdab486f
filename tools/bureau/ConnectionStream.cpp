/*
 * Wraps one accepted socket, plain or TLS, as an httplib stream that enforces time and size
 * limits. Reads go through a private buffer. While a request's head is read, CountHead counts its
 * bytes and lines and ends the connection once either passes its limit. BeginRequest restarts the
 * request deadline and the head count for each request. AwaitRequest waits for the next request on
 * a kept-alive connection. Once ended_ is set, every later read fails.
 */
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace kvnt::bureau {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    // For an unknown address family, the ip text comes out empty and port is left unchanged.
    ip = text;
}

} // namespace

ConnectionStream::ConnectionStream(socket_t sock, SSL* ssl, const ConnectionLimits& limits)
    : sock_(sock), ssl_(ssl), limits_(limits), deadline_(Clock::now() + limits.request)
{
}

void ConnectionStream::BeginRequest()
{
    // Runs per request, so each request on a kept-alive connection gets its full time. Clearing
    // lastTwo_ stops a newline from the previous request from ending the next head early.
    deadline_ = Clock::now() + limits_.request;
    inHead_ = true;
    headBytes_ = headLines_ = 0;
    lastTwo_[0] = lastTwo_[1] = 0;
}

bool ConnectionStream::AwaitRequest(const std::atomic<socket_t>& running)
{
    // In short steps, so that a server that stops does not wait for idle connections.
    constexpr milliseconds Step{100};
    const auto until = Clock::now() + limits_.idle;
    // The listening socket turning INVALID_SOCKET means the server is stopping, so an idle
    // connection then gives up within one step.
    while (running != INVALID_SOCKET && !ended_) {
        if (Buffered() || Wait(POLLIN, Step))
            return true;
        if (Clock::now() >= until)
            return false;
    }
    return false;
}

bool ConnectionStream::Buffered() const
{
    // Bytes already received but not handed out, or decrypted TLS bytes held inside OpenSSL, count
    // as readable even when poll on the socket would show nothing.
    return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0);
}

bool ConnectionStream::Wait(short events, milliseconds limit) const
{
    pollfd p{sock_, events, 0};
    // A negative limit is clamped to 0, because poll takes a negative timeout as waiting forever.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(limit.count(), 0)));
    // A hang-up or error counts as ready, so the following read reports the end or the error
    // instead of waiting.
    return ready > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

milliseconds ConnectionStream::UntilDeadline() const
{
    return std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
}

bool ConnectionStream::is_readable() const
{
    return !ended_ && (Buffered() || Wait(POLLIN, UntilDeadline()));
}

bool ConnectionStream::is_writable() const
{
    return Wait(POLLOUT, limits_.write);
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    if (ended_)
        return -1;
    if (begin_ == end_) {
        if (!Buffered() && (UntilDeadline().count() <= 0 || !Wait(POLLIN, UntilDeadline()))) {
            ended_ = true;  // too slow: the request did not arrive in time
            return -1;
        }
        const ssize_t got = ssl_ ? ReadTls() : ::recv(sock_, buffer_, sizeof buffer_, 0);
        // 0 is the peer closing and a negative value is an error; neither changes the buffer.
        if (got <= 0)
            return got;
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, end_ - begin_);
    // Counting can set ended_ when the head passes its byte or line limit, so the check below runs
    // before any of these bytes are handed out.
    if (inHead_)
        CountHead(buffer_ + begin_, n);
    if (ended_)
        return -1;
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
}

void ConnectionStream::CountHead(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size && inHead_; ++i) {
        const char c = data[i];
        if (c == '\n') {
            ++headLines_;
            // "\n\n" or "\n\r\n": the empty line that ends the head
            if (lastTwo_[1] == '\n' || (lastTwo_[1] == '\r' && lastTwo_[0] == '\n'))
                inHead_ = false;
        }
        lastTwo_[0] = lastTwo_[1];
        lastTwo_[1] = c;
        // Only head bytes are counted: the loop stops once inHead_ turns false, so the body is
        // never limited here.
        if (++headBytes_ > limits_.headBytes || headLines_ > limits_.headLines)
            ended_ = true;
    }
}

// A TLS socket does not block: SSL_read says what it waits for.
ssize_t ConnectionStream::ReadTls()
{
    for (;;) {
        const int got = SSL_read(ssl_, buffer_, static_cast<int>(sizeof buffer_));
        if (got > 0)
            return got;
        const int error = SSL_get_error(ssl_, got);
        const bool waits = (error == SSL_ERROR_WANT_READ && Wait(POLLIN, UntilDeadline())) ||
                           (error == SSL_ERROR_WANT_WRITE && Wait(POLLOUT, limits_.write));
        if (!waits) {
            // A clean TLS close returns 0 without marking the stream ended; any other failure ends
            // it.
            ended_ = error != SSL_ERROR_ZERO_RETURN;
            return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
    }
}

// As much as the client takes now, after waiting up to the write limit for it to take any.
ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    for (;;) {
        if (!is_writable())
            return -1;
        if (!ssl_)
            return ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        const int put = SSL_write(ssl_, ptr, static_cast<int>(size));
        if (put > 0)
            return put;
        const int error = SSL_get_error(ssl_, put);
        // SSL_write may need to read first, for instance TLS handshake data, so a read wait is
        // allowed before retrying.
        if (error != SSL_ERROR_WANT_WRITE && !(error == SSL_ERROR_WANT_READ && Wait(POLLIN, limits_.write)))
            return -1;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // If getpeername fails, ip and port keep the values the caller passed in.
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

} // namespace kvnt::bureau
