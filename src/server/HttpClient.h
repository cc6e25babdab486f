#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace kvnt {

// Which client of the catalogue a handle serves; the role fixes the defaults.
enum class ClientRole { Shared, Login, Download, Upload, Test };

struct ProxySettings {
    std::string host;  // empty: no proxy, not even one from the environment
    long port = 0;
    std::string user;
    std::string password;
    bool basicAuth = false;
};

// Any failure of an exchange: no connection, a certificate that does not verify, time-out, an
// HTTP status that is no answer (errors and redirects, which are never followed). The text
// never holds the URL, the body or a password.
class ConnectionError : public std::runtime_error {
public:
    ConnectionError(const std::string& what, bool browserProxyInUse, bool requestMayHaveArrived = true)
        : std::runtime_error(what), browserProxyInUse_(browserProxyInUse),
          requestMayHaveArrived_(requestMayHaveArrived) {}
    // The client went through the desktop's proxy: the failure lines say so.
    bool BrowserProxyInUse() const { return browserProxyInUse_; }
    // False only when a request sent once (PostOnce) made no connection (name not resolved,
    // connection refused): the peer cannot have acted on it.
    bool RequestMayHaveArrived() const { return requestMayHaveArrived_; }

private:
    bool browserProxyInUse_;
    bool requestMayHaveArrived_;
};

// A reply longer than the caller takes: the peer sent something else than it was to send.
class ReplyTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One blocking libcurl easy handle for http and https URLs; an https server's certificate is
// always verified. Replies and bodies are the bytes on the wire (GBK).
class HttpClient {
public:
    static constexpr long DefaultReadTimeoutMs = 30000;
    static constexpr long TestReadTimeoutMs = 6000;
    static constexpr const char* UserAgent = "Mozilla/3.0 (compatible; Indy Library)";

    explicit HttpClient(ClientRole role);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    ClientRole Role() const { return role_; }

    std::string Get(const std::string& url);
    std::string PostText(const std::string& url, const std::string& body);
    // For a request the peer must not receive twice: sent on a new connection, which the library
    // never re-sends on by itself, so that a failure to connect means nothing was sent.
    std::string PostOnce(const std::string& url, const std::string& body);
    // The file's bytes as the body; a file that cannot be read throws ConnectionError.
    std::string PostFile(const std::string& url, const std::string& path);
    // GET of a reply that may be at most maxBytes long: a longer one is cut off there and throws
    // ReplyTooLarge, so that a peer cannot fill the memory (downloads of programs).
    std::string GetAtMost(const std::string& url, std::int64_t maxBytes);

    // Bytes expected (0 when unknown) and bytes received so far, while a reply arrives.
    std::function<void(std::int64_t expected, std::int64_t received)> onProgress;
    // Bytes to send (0 when unknown) and bytes sent so far, while a body goes out.
    std::function<void(std::int64_t total, std::int64_t sent)> onUploadProgress;

    ProxySettings proxy;
    long readTimeoutMs;
    // PEM file of the CA certificates an https server is checked against; empty: the system's.
    std::string caFile;
    // Set by the proxy setup when the desktop's proxy was taken.
    bool browserProxyInUse = false;

private:
    // maxBytes < 0: no bound.
    std::string Perform(const std::string& url, const std::string* body, bool once = false, std::int64_t maxBytes = -1);
    void ApplySettings(const std::string& url);

    ClientRole role_;
    void* handle_;
};

// The process-wide client of the main window and its child windows, created on first use.
HttpClient& SharedHttpClient();

} // namespace kvnt
