#pragma once
#include <string>

namespace kvnt {

class LocalStore;
class Prompter;
struct LoginContext;

// "http://" + host + ":" + port + "/kvnt" from the address and port as typed: the host loses
// every "http://", "http:", "http", "://", ":", "//" and "/", the port every ":", ".", "//"
// and "/", so that a pasted URL or a port typed with its colon still give the same address.
std::string BaseUrlFor(const std::string& address, const std::string& port);

// The command URL of a base URL.
std::string ServerUrlFor(const std::string& baseUrl);

// Sets BaseUrl and ServerUrl from the selected row of 服务器列表; with none selected it warns
// and both become empty. Returns ServerUrl. A failing query throws StoreError.
std::string SelectServerAddress(LocalStore& store, LoginContext& login, Prompter& prompter);

} // namespace kvnt
