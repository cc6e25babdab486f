#pragma once
#include <string>

namespace kvnt {

// How far an online login got.
enum class OnlineLogin {
    Refused,   // no login: empty or "■" reply, or the exchange failed; the reason was shown
    Accepted,  // the server accepted the user, but a later check (the key) stopped the login
    LoggedIn,  // the login record is filled and the session may start
};

// The login's way out to the server and to the tax key. Implementations work on the
// process's LoginContext and show their own failures; a connection failure may throw.
class LoginGateway {
public:
    virtual ~LoginGateway() = default;

    // Taxpayer login (loadinfo): fills the login record from the reply and, on a key
    // login, checks the key against it and reads the pending-upload flag.
    virtual OnlineLogin LoadMainForm(const std::string& userId, const std::string& fyhh,
                                     const std::string& password) = 0;
    // Tax-officer login (loadinfo with usertype "4").
    virtual OnlineLogin LoadSWRYForm(const std::string& userName, const std::string& password) = 0;

    // The tax key: open it and check the login password against it.
    virtual bool ensureReady() = 0;
    // A key item; "" when it cannot be read.
    virtual std::string getValue(const std::string& name) = 0;
    // The key's clock in the given width (8: "yyyy-mm-dd"); "" on failure.
    virtual std::string getUkeyTime(int width) = 0;
    // Stores the key's taxpayer data (NSRLSH, FYHH, NSR_MC, NSRSBH, SWJG_DM, SWJG_MC) into the login record.
    virtual bool getNsr() = 0;
};

} // namespace kvnt
