#include "server/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace kvnt {
namespace {

CURL* Easy(void* handle)
{
    return static_cast<CURL*>(handle);
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The reply so far, and how long it may grow (below 0: no bound).
struct Collected {
    std::string bytes;
    std::int64_t limit = -1;
    bool cut = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* reply = static_cast<Collected*>(target);
    const std::size_t length = size * count;
    if (reply->limit >= 0 && reply->bytes.size() + length > static_cast<std::size_t>(reply->limit)) {
        reply->cut = true;
        return 0;  // the transfer ends with a write error
    }
    reply->bytes.append(data, length);
    return length;
}

int Progress(void* client, curl_off_t expected, curl_off_t received, curl_off_t toSend, curl_off_t sent)
{
    auto* self = static_cast<HttpClient*>(client);
    if (self->onProgress)
        self->onProgress(expected, received);
    if (self->onUploadProgress)
        self->onUploadProgress(toSend, sent);
    return 0;
}

} // namespace

HttpClient::HttpClient(ClientRole role)
    : readTimeoutMs(role == ClientRole::Test ? TestReadTimeoutMs : DefaultReadTimeoutMs), role_(role)
{
    GlobalInit();
    handle_ = curl_easy_init();
    if (!handle_)
        throw std::runtime_error("the HTTP library cannot create a handle");
    // Cookies live as long as the client, as they did with the old client. Set once: the handle
    // is never reset, as a reset drops this setting without freeing it (libcurl 7.88).
    curl_easy_setopt(Easy(handle_), CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient()
{
    curl_easy_cleanup(Easy(handle_));
}

void HttpClient::ApplySettings(const std::string& url)
{
    CURL* curl = Easy(handle_);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect would carry the request, an invoice or the password, to another host.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Set on every exchange (the handle is not reset): the named CA file, else the built-in one.
    char* builtInCaFile = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &builtInCaFile);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.empty() ? builtInCaFile : caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, readTimeoutMs);
    // A read time-out: the exchange fails when nothing arrives for that long, however
    // long a large download takes in all.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (readTimeoutMs + 999) / 1000));

    // An empty proxy text also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.host.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, proxy.port);
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.basicAuth ? proxy.user.c_str() : "");
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.basicAuth ? proxy.password.c_str() : "");
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, proxy.basicAuth ? CURLAUTH_BASIC : CURLAUTH_NONE);

    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, onProgress || onUploadProgress ? 0L : 1L);
}

std::string HttpClient::Perform(const std::string& url, const std::string* body, bool once, std::int64_t maxBytes)
{
    // Every option of an exchange is set anew each time, so nothing of the last one stays.
    CURL* curl = Easy(handle_);
    ApplySettings(url);

    Collected reply{{}, maxBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // A reply that announces more is refused before its body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::max<std::int64_t>(maxBytes, 0)));

    // The old client sent bodies as "text/html"; the download client also asked for it.
    curl_slist* headers = nullptr;
    const bool ownClient = role_ == ClientRole::Download || role_ == ClientRole::Upload;
    if (body || ownClient)
        headers = curl_slist_append(headers, "Content-Type: text/html");
    if (ownClient)
        headers = curl_slist_append(headers, "Accept: text/html, */*");
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // On a kept-alive connection that turns out dead the library sends the request again on a new one.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, once ? 1L : 0L);

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (reply.cut || code == CURLE_FILESIZE_EXCEEDED)
        throw ReplyTooLarge("reply longer than " + std::to_string(maxBytes) + " bytes");
    // Only the library's own text: its error buffer could name the URL.
    if (code != CURLE_OK) {
        // Failures before the request could leave: no host, no connection, no trusted TLS peer.
        const bool unconnected = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                                 code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR ||
                                 code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
        throw ConnectionError(curl_easy_strerror(code), browserProxyInUse, !(once && unconnected));
    }
    if (status >= 300)  // a redirect is not followed and no answer either
        throw ConnectionError("HTTP/1.1 " + std::to_string(status), browserProxyInUse);
    return std::move(reply.bytes);
}

std::string HttpClient::Get(const std::string& url)
{
    return Perform(url, nullptr);
}

std::string HttpClient::GetAtMost(const std::string& url, std::int64_t maxBytes)
{
    return Perform(url, nullptr, false, maxBytes);
}

std::string HttpClient::PostText(const std::string& url, const std::string& body)
{
    return Perform(url, &body);
}

std::string HttpClient::PostOnce(const std::string& url, const std::string& body)
{
    return Perform(url, &body, true);
}

std::string HttpClient::PostFile(const std::string& url, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ConnectionError("the file to send cannot be read", browserProxyInUse);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Perform(url, &body);
}

HttpClient& SharedHttpClient()
{
    static HttpClient client(ClientRole::Shared);
    return client;
}

} // namespace kvnt
