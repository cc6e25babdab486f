#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace kvnt {

// Which client of the catalogue a handle serves; the role fixes the defaults.
enum class ClientRole { Shared, Login, Download, Test };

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
    // "" when a file written in full is taken, otherwise why not.
    using DownloadCheck = std::function<std::string(const std::string& writtenPath)>;
    // GET into memory, then saved as programDir + fileName, replacing it, through a temporary
    // file beside it that becomes the file only when complete and taken by the check (when one
    // is given). Every error is ignored and then nothing is saved; the result says whether the
    // file was written, and why not goes to *why when asked.
    bool Download(const std::string& url, const std::string& programDir, const std::string& fileName,
                  const DownloadCheck& check = {}, std::string* why = nullptr);

    // Bytes expected (0 when unknown) and bytes received so far, while a reply arrives.
    std::function<void(std::int64_t expected, std::int64_t received)> onProgress;

    ProxySettings proxy;
    long readTimeoutMs;
    // PEM file of the CA certificates an https server is checked against; empty: the system's.
    std::string caFile;
    // Set by the proxy setup when the desktop's proxy was taken.
    bool browserProxyInUse = false;

private:
    std::string Perform(const std::string& url, const std::string* body, bool once = false);
    void ApplySettings(const std::string& url);

    ClientRole role_;
    void* handle_;
};

// The process-wide client of the main window and its child windows, created on first use.
HttpClient& SharedHttpClient();

} // namespace kvnt
