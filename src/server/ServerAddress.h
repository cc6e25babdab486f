#pragma once
#include <string>

namespace kvnt {

class LocalStore;
class Prompter;
class StoreRow;
struct LoginContext;

// The column of 服务器列表 that marks a server reached over TLS (1), added by schema step 3.7.
inline constexpr const char* TlsFlagColumn = "加密标志";

// "http://" + host + ":" + port + "/kvnt" from the address and port as typed: the host loses
// every "http://", "http:", "http", "://", ":", "//" and "/", the port every ":", ".", "//"
// and "/", so that a pasted URL or a port typed with its colon still give the same address.
// A server marked for TLS is "https://" with the same host and port.
std::string BaseUrlFor(const std::string& address, const std::string& port, bool tls = false);

// Whether a row of 服务器列表 is marked for TLS; a database without the column has none.
bool UsesTls(const StoreRow& row);

// The command URL of a base URL.
std::string ServerUrlFor(const std::string& baseUrl);

// Sets BaseUrl and ServerUrl from the selected row of 服务器列表; with none selected it warns
// and both become empty. Returns ServerUrl. A failing query throws StoreError.
std::string SelectServerAddress(LocalStore& store, LoginContext& login, Prompter& prompter);

} // namespace kvnt
