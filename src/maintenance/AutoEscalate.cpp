/*
 * Runs one update check and, when the server offers something, stages the upgrade and hands over
 * to the upgrader. Run calls Check, then Fetch, then handOver_. Check records schemaVersion_,
 * which Fetch later uses as the upgrader's own version, so Check must run first. Check uses the
 * shared client; each offered program goes through FetchOne on the download client. FetchOne
 * accepts only a signed manifest, a newer version and matching bytes before writing the three
 * staged files into ProgramDir. Every failure after staging has begun calls update::RemoveStaged,
 * so a refused or half-done download never stays behind.
 */
#include "maintenance/AutoEscalate.h"

#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "foundation/Prompter.h"
#include "maintenance/DownloadProgress.h"
#include "maintenance/PackageSignature.h"
#include "maintenance/UpdateFiles.h"
#include "maintenance/UpdateManifest.h"
#include "maintenance/UpdateReply.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

#include <fstream>
#include <utility>

namespace kvnt {
namespace {

// Written to the log and shown to the user when handOver_ reports that the upgrader could not
// start.
constexpr const char* HandOverFailed = "升级程序Escalate不能启动，未升级。";

// The progress window follows the download client for exactly one download.
class ProgressScope {
public:
    // The callback captures this, which is why copying is deleted. The callback is installed
    // before Begin, so every progress report of the coming download reaches the window.
    ProgressScope(HttpClient& client, DownloadProgress& progress) : client_(client), progress_(progress)
    {
        client_.onProgress = [this](std::int64_t expected, std::int64_t received) {
            progress_.Advance(expected, received);
        };
        progress_.Begin();
    }
    // Also runs when GetAtMost throws. The window is then ended, and the callback is cleared so
    // the client never calls into a destroyed scope.
    ~ProgressScope()
    {
        progress_.End();
        client_.onProgress = nullptr;
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    HttpClient& client_;
    DownloadProgress& progress_;
};

// Truncates any earlier file. Returns false if the open, the write or the flush failed, because
// the stream's failbit stays set and flush returns the stream.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

AutoEscalate::AutoEscalate(const Ports& ports, std::string programFolder, HandOver handOver)
    : s_(ports), programFolder_(std::move(programFolder)), handOver_(std::move(handOver))
{
}

// Returns true only after handOver_ succeeded. The order is check, writability test, warning,
// download, hand over. The user is warned before any byte is fetched.
bool AutoEscalate::Run()
{
    const std::optional<UpdateReply> offer = Check();
    // No reply, or a reply offering neither program, ends quietly without a message.
    if (!offer || (!offer->ProgramOffered() && !offer->UpgraderOffered()))
        return false;
    // When programFolder_ cannot be updated in place, the user only gets the package-manager
    // notice and nothing is downloaded.
    if (!update::SelfUpdatable(programFolder_)) {
        s_.prompter.ShowInfo(PackageManagerNotice);
        return false;
    }
    s_.prompter.ShowWarning(UpgradeNotice);
    if (!Fetch(*offer))
        return false;
    // The upgrader is given the same ProgramDir the files were staged in. If it does not start,
    // the staged files are removed so a later run starts clean.
    if (!handOver_(s_.login.ProgramDir)) {
        update::RemoveStaged(s_.login.ProgramDir);
        s_.log.Write(LogTag, HandOverFailed);
        s_.prompter.ShowWarning(HandOverFailed);
        return false;
    }
    return true;
}

// Every exception is swallowed, and so is a reply ParseUpdateReply rejects; both end in the
// timestamped failure line. Only an empty URL returns without that line.
std::optional<UpdateReply> AutoEscalate::Check()
{
    try {
        const auto rows = s_.store.Query("SELECT * FROM 数据库版本控制 WHERE 有效标记='1'");
        // Holds the first valid row's version, or an empty string when no row is valid. It is sent
        // as DbmVersion and kept for Fetch.
        schemaVersion_ = rows.empty() ? std::string() : rows.front().Text("本地数据库版本");
        const LoginContext& login = s_.login;
        const std::string url = RequestBuilder(login, s_.prompter, s_.clock)
                                    .Plain({login.ServerUrl, login.NSRLSH, login.FYHH, login.UrlUserType,
                                            "updateversion", login.Password});
        // The builder has already told the user why, so no second message is shown.
        if (url.empty())
            return std::nullopt;  // the builder has said why
        // Applied on every check, so proxy changes in the configuration take effect without a
        // restart.
        ApplyProxySetup(s_.shared, s_.config);
        const std::string text = reply::Decode(
            s_.shared.Get(url + QueryParam("Version", VersionText()) + QueryParam("DbmVersion", schemaVersion_)));
        if (std::optional<UpdateReply> offer = ParseUpdateReply(text)) {
            // The announced mark is stored only when the reply parsed. It uses the same key
            // Bulletin reads its mark from.
            s_.config.Write(ReadMarkKey, offer->bulletinMark);
            return offer;
        }
    } catch (const std::exception&) {
        // Any failure of the check is the same line; the hall opens as usual.
    }
    s_.prompter.InfoLine(CheckFailed + DateTimeText(s_.clock.Now()));
    return std::nullopt;
}

// Handles the main program first, then the upgrader. The first failure removes everything staged
// in ProgramDir, including a program already fetched in this call, and returns false. Exceptions
// other than ConnectionError propagate to Run's caller.
bool AutoEscalate::Fetch(const UpdateReply& offer)
{
    const std::string& programDir = s_.login.ProgramDir;
    // A download left by an earlier attempt never travels with this one.
    update::RemoveStaged(programDir);
    // The key is read from programFolder_, the running programs' folder, not from ProgramDir where
    // downloads land.
    const std::string keyPath = programFolder_ + update::KeyFileName;
    const std::optional<std::string> key = package::ReadWholeFile(keyPath);
    if (!key) {
        Refuse("升级公钥不能读取：" + keyPath);
        return false;
    }
    const std::string programVersion = VersionText();
    // Holds references only; offer, programVersion and schemaVersion_ all outlive the loop. The
    // main program is compared with VersionText, the upgrader with the schema version reported in
    // Check.
    const struct {
        bool offered;
        const std::string& prefix;
        const update::UpdatedProgram& program;
        const std::string& ours;
    } wanted[] = {{offer.ProgramOffered(), offer.programPrefix, update::MainProgram, programVersion},
                  {offer.UpgraderOffered(), offer.upgraderPrefix, update::UpgradeProgram, schemaVersion_}};
    for (const auto& w : wanted) {
        if (!w.offered)
            continue;
        std::string why;
        try {
            why = FetchOne(w.prefix, w.program, w.ours, *key);
        } catch (const ConnectionError& e) {
            update::RemoveStaged(programDir);
            s_.log.Write(LogTag, std::string(w.program.download) + "：" + e.what());
            // A network failure is reported as a connection problem, not as a failed verification.
            reply::ReportConnectionFailure(s_.prompter, s_.clock, e);
            return false;
        }
        if (!why.empty()) {
            update::RemoveStaged(programDir);
            Refuse(std::string(w.program.download) + "：" + why);
            return false;
        }
    }
    return true;
}

// "" when the program waits verified in ProgramDir with its signed manifest; otherwise why not.
// A download that fails throws ConnectionError.
std::string AutoEscalate::FetchOne(const std::string& prefix, const update::UpdatedProgram& program,
                                   const std::string& ours, const std::string& key)
{
    // A bureau reached over TLS hands out its programs over TLS too.
    if (s_.login.ServerUrl.starts_with("https://") && !prefix.starts_with("https://"))
        return "升级地址不是https地址：" + prefix;
    // Steps, each able to refuse: TLS rule, manifest and signature under a size cap, signature
    // check, newer version, body capped at the manifest's size, byte check, write. Only an empty
    // return means all three files were written.
    ApplyProxySetup(s_.download, s_.config);
    const std::string url = prefix + program.download;
    std::string manifestText, signature, bytes;
    try {
        // Both small files share the MaxManifestBytes cap; a longer reply throws ReplyTooLarge,
        // which becomes a refusal.
        manifestText = s_.download.GetAtMost(url + package::ManifestSuffix, package::MaxManifestBytes);
        signature = s_.download.GetAtMost(url + package::ManifestSignatureSuffix, package::MaxManifestBytes);
    } catch (const ReplyTooLarge&) {
        return "清单过大";
    }
    std::string why;
    const std::optional<package::Manifest> manifest =
        package::VerifiedManifest(manifestText, signature, program.download, key, &why);
    if (!manifest)
        return why;
    // A program the bureau once signed must not come back once it is old.
    if (!package::IsNewerVersion(manifest->version, ours))
        return "版本" + manifest->version + "不比本机的版本" + ours + "新";
    try {
        ProgressScope scope(s_.download, s_.progress);
        // The cap is the size the signed manifest declares, so a body longer than declared is cut
        // off as ReplyTooLarge instead of being read whole.
        bytes = s_.download.GetAtMost(url, static_cast<std::int64_t>(manifest->size));
    } catch (const ReplyTooLarge&) {
        return "下载的程序比清单所列的大";
    }
    // Only bytes that CheckBytes accepts against the manifest are written.
    why = package::CheckBytes(*manifest, bytes);
    if (!why.empty())
        return why;
    // Escalate checks the program again before it takes it in.
    const auto files = update::PackageFiles(s_.login.ProgramDir + program.staged);
    // Body, manifest and signature go to the three paths in that order. After a partial write,
    // Fetch's RemoveStaged removes what was written.
    if (!WriteFile(files[0], bytes) || !WriteFile(files[1], manifestText) || !WriteFile(files[2], signature))
        return "升级文件不能保存";
    return {};
}

// The detailed reason goes only to the log; the user always sees the same VerifyFailed warning.
void AutoEscalate::Refuse(const std::string& why)
{
    s_.log.Write(LogTag, why);
    s_.prompter.ShowWarning(VerifyFailed);
}

} // namespace kvnt
