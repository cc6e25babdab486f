#pragma once
#include <string>

namespace kvnt {

// Who works: the kind selector of the login window, in its order.
enum class LoginKind { Single, SubUser, TaxOfficer };
// How: against the bureau or against the tax key.
enum class WorkMode { Online, Offline };
// Which CA issued the certificate: the CA selector of the login window, in its order.
enum class CaProvider { Provincial, Second };

// The text of a kind where one is stored or sent: "0", "1", "2".
std::string KindText(LoginKind kind);

// What login learns and the windows read. The program creates one for its run and hands it
// on; login writes it, everything else reads it.
struct LoginContext {
    std::string ProgramDir;  // ends in "/"
    LoginKind UserKind = LoginKind::Single;
    bool CaEnabled = false;  // full requests carry the certificate data
    CaProvider CaKind = CaProvider::Provincial;
    std::string ServerUrl;
    std::string BaseUrl;
    WorkMode Mode = WorkMode::Online;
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
    bool MainUserFlag = false;  // this sub-user account is the taxpayer's main account
    std::string SSGLY_DM;
    bool KeyFlagA = false;
    bool KeyFlagB = false;
    std::string KeyState;
    bool OfflineQualified = false;  // the key qualifies the taxpayer for offline issuing
    bool OfflinePending = false;

    bool IsKeyLogin() const { return KeyFlagA && KeyFlagB; }
    bool Offline() const { return Mode == WorkMode::Offline; }
};

} // namespace kvnt
