#pragma once
#include <string>

namespace kvnt {

// The process-wide record that login writes and every window reads. Flags are "0"/"1" texts.
struct LoginContext {
    std::string ProgramDir;      // ends in "/"
    std::string UserKind = "0";  // "0" single user, "1" sub-user, "2" tax officer
    std::string CaEnabled;       // non-empty: full requests carry the certificate data
    std::string CaKind = "0";    // "0" provincial CA, "1" second provider
    std::string ServerUrl;
    std::string BaseUrl;
    std::string Mode = "0";      // "0" online, "1" offline
    std::string UrlUserType;
    std::string SaveUserType;
    std::string TypedUserId;
    std::string Password;
    std::string FYHH;
    std::string NSRLSH;
    std::string NSR_MC;
    std::string PayerPhoneFill;
    std::string SWJG_DM;
    std::string SWJG_MC;
    std::string ServerDate;
    std::string NSRSBH;
    std::string MainUserFlag;
    std::string SSGLY_DM;
    std::string KeyFlagA;
    std::string KeyFlagB;
    std::string KeyState;
    std::string OfflineQualified;  // "1": the key qualifies the taxpayer for offline issuing
    bool OfflinePending = false;

    bool IsKeyLogin() const { return KeyFlagA == "1" && KeyFlagB == "1"; }
};

// The one instance of the running program.
LoginContext& CurrentLogin();

} // namespace kvnt
