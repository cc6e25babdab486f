#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kvnt {

class ActivationKey;
class Clock;
class DataSet;
class ErrorLog;
class Prompter;
class SubUserLink;
struct LoginContext;

// Switching invoicing on and off: the main user's pages "用户开票功能开通" and "主用户资格申请功能",
// the request panel of the other sub-users and the single user's window. A switch ends the
// program, so that the next login works in the new state.
//
// A key login also loads or clears the tax key, through the key port. Without a key port a key
// login's switch is not offered ("该功能未开通").
class Activation {
public:
    static constexpr const char* MainUserNumber = "00000001";

    struct Ports {
        LoginContext& login;
        Prompter& prompter;
        const Clock& clock;
        ErrorLog& log;
        SubUserLink& link;
        ActivationKey* key;
        std::function<void()> endProgram;
    };

    explicit Activation(Ports ports);

    // "开 票 开 通": switches the selected sub-users on; their stock goes into `opened`. True when the
    // request was made and the page closes.
    bool OpenSubUsers(const std::vector<std::string>& selected, DataSet& opened);
    // The main user's "开 票 功 能 激 活" and "信 息 维 护 申 请".
    void ActivateMainUser(DataSet& own);
    void ApplyMainUser();
    // The request panel's "分 配 申 请" and "UKey 激活".
    void RequestDistribution();
    void ActivateSubUserKey(DataSet& own);
    // The single user's "信 息 维 护 申 请" and "开 票 功 能 激 活".
    void ApplySingleUser();
    void ActivateSingleUser(DataSet& own);

private:
    bool KeyReady();
    // The key's stock replaced by `own`; "ukey激活失败！" when the ranges could not be written.
    bool LoadKeyStock(const DataSet& own);
    // The key's activation item and KeyState.
    bool MarkKey(bool on);

    Ports p_;
};

} // namespace kvnt
