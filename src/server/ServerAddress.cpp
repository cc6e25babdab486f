#include "server/ServerAddress.h"

#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <variant>

namespace kvnt {

namespace {

// Removes each piece everywhere, in the order given.
std::string RemoveAll(std::string text, std::initializer_list<const char*> pieces)
{
    for (const std::string piece : pieces) {
        for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
            text.erase(at, piece.size());
    }
    return text;
}

// The flags are integer columns, but a row typed in by hand may hold the text "1". A column
// the database does not have yet (before the upgrade that adds it) reads as 0.
bool FlagSet(const StoreRow& row, const std::string& column)
{
    if (std::find(row.Columns().begin(), row.Columns().end(), column) == row.Columns().end())
        return false;
    const StoreValue& flag = row.Value(column);
    if (const auto* number = std::get_if<std::int64_t>(&flag))
        return *number == 1;
    if (const auto* real = std::get_if<double>(&flag))
        return *real == 1.0;
    if (const auto* text = std::get_if<std::string>(&flag))
        return Trim(*text) == "1";
    return false;
}

} // namespace

std::string BaseUrlFor(const std::string& address, const std::string& port, bool tls)
{
    const std::string host = RemoveAll(Trim(address), {"http://", "http:", "http", "://", ":", "//", "/"});
    const std::string portText = RemoveAll(Trim(port), {":", ".", "//", "/"});
    return (tls ? "https://" : "http://") + host + ":" + portText + "/kvnt";
}

bool UsesTls(const StoreRow& row)
{
    return FlagSet(row, TlsFlagColumn);
}

std::string ServerUrlFor(const std::string& baseUrl)
{
    return baseUrl + "/KVNTConsole";
}

std::string SelectServerAddress(LocalStore& store, LoginContext& login, Prompter& prompter)
{
    for (const StoreRow& row : store.Query("SELECT * FROM 服务器列表 WHERE 系统标记='KVNT'")) {
        if (!FlagSet(row, "选定标志"))
            continue;
        login.BaseUrl = BaseUrlFor(row.Text("服务器地址"), row.Text("服务器端口"), UsesTls(row));
        login.ServerUrl = ServerUrlFor(login.BaseUrl);
        return login.ServerUrl;
    }
    login.BaseUrl.clear();
    login.ServerUrl.clear();
    prompter.ShowWarning("没有选择主机地址，请在网络设置中设定服务器地址。");
    return {};
}

} // namespace kvnt
