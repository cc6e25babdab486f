#pragma once
#include <functional>
#include <optional>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class DownloadProgress;
class ErrorLog;
class HttpClient;
class LocalStore;
class Prompter;
struct LoginContext;
struct UpdateReply;
namespace update {
struct UpdatedProgram;
}

// The update check of an online hall: asks the bureau (updateversion) for a newer program or
// schema, keeps the bulletin mark it announces, and when there is one fetches the new Vemra
// and/or KVNTdbm with their signed manifests into ProgramDir, verifies them against the bureau's
// update key, and hands over to Escalate. Nothing is kept that the bureau did not sign as that
// program in a newer version; an installation the user cannot write is told to update through
// the package manager instead.
class AutoEscalate {
public:
    static constexpr const char* ReadMarkKey = "读取信息标记";
    static constexpr const char* CheckFailed = "■验证版本失败,请检查网络! --";
    static constexpr const char* UpgradeNotice = "发现新的软件升级包系统将自动升级，升级后请重新登录!";
    static constexpr const char* VerifyFailed = "升级包校验失败，未升级。";
    static constexpr const char* PackageManagerNotice =
        "发现新的软件升级包，本程序由系统的软件包管理器安装，请通过软件包管理器升级。";
    static constexpr const char* LogTag = "AutoEscalate";

    struct Ports {
        LocalStore& store;
        const AppConfig& config;
        const LoginContext& login;
        Prompter& prompter;
        const Clock& clock;
        const ErrorLog& log;
        HttpClient& shared;    // the check
        HttpClient& download;  // the programs, with progress
        DownloadProgress& progress;
    };
    // Starts Escalate with ProgramDir; false when it cannot be started.
    using HandOver = std::function<bool(const std::string& programDir)>;

    // programFolder: the folder of the running programs and of the update key.
    AutoEscalate(const Ports& ports, std::string programFolder, HandOver handOver);

    // True when an upgrade has been started and the program is to end.
    bool Run();

private:
    std::optional<UpdateReply> Check();
    bool Fetch(const UpdateReply& offer);
    std::string FetchOne(const std::string& prefix, const update::UpdatedProgram& program, const std::string& ours,
                         const std::string& key);
    void Refuse(const std::string& why);

    Ports s_;
    std::string programFolder_;
    HandOver handOver_;
    std::string schemaVersion_;  // as the check told it to the bureau
};

} // namespace kvnt
