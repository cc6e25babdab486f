#include "Escalation.h"

#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/Helpers.h"
#include "foundation/ui/InstanceLock.h"
#include "maintenance/PackageSignature.h"
#include "maintenance/UpdateFiles.h"
#include "maintenance/UpdateManifest.h"

#include <QLockFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace kvnt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update::UpdatedProgram;

constexpr int VemraEndWaitMs = 60000;
constexpr auto ConfirmWait = 60s;
constexpr auto PollStep = 50ms;
constexpr fs::perms ProgramMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms DataMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read;

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// A rename is durable only once its folder is on disk.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool SyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Written complete and on disk under a temporary name, then renamed: the target is either absent
// or whole.
bool WriteWhole(const std::string& path, const std::string& bytes, fs::perms mode, const std::string& folder)
{
    const std::string part = path + update::PartSuffix;
    bool written = false;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        written = static_cast<bool>(out.flush());
    }
    std::error_code ec;
    if (written)
        fs::permissions(part, mode, ec);
    if (!written || ec || !SyncFile(part)) {
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, path, ec);
    SyncFolder(folder);
    return !ec;
}

// The installed program stays where it is and is also reachable as ".old": a hard link when
// the file system has them, a copy otherwise; an empty ".old" when there was none.
bool KeepOld(const std::string& installed, const std::string& folder)
{
    const std::string old = installed + update::OldSuffix;
    if (!Exists(installed))
        return WriteWhole(old, "", DataMode, folder);
    const std::string part = old + update::PartSuffix;
    std::error_code ec;
    fs::remove(part, ec);
    fs::create_hard_link(installed, part, ec);
    if (ec) {
        const std::optional<std::string> bytes = package::ReadWholeFile(installed);
        return bytes && WriteWhole(old, *bytes, ProgramMode, folder);
    }
    fs::rename(part, old, ec);
    SyncFolder(folder);
    return !ec;
}

// A program with its manifest and the manifest's signature, as kept in files (PackageFiles).
struct KeptPackage {
    std::string bytes, manifest, signature;
};

// None when a file is missing, cannot be read or is larger than such a file may be.
std::optional<KeptPackage> ReadPackage(const std::string& program)
{
    const auto files = update::PackageFiles(program);
    const std::uint64_t limits[] = {package::MaxProgramBytes, package::MaxManifestBytes, package::MaxManifestBytes};
    std::string read[std::size(limits)];
    for (std::size_t i = 0; i < std::size(limits); ++i) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(files[i], ec);
        std::optional<std::string> bytes;
        if (!ec && size <= limits[i])
            bytes = package::ReadWholeFile(files[i]);
        if (!bytes)
            return std::nullopt;
        read[i] = std::move(*bytes);
    }
    return KeptPackage{std::move(read[0]), std::move(read[1]), std::move(read[2])};
}

// Taken into the program folder: the manifest first, the program last, so that a program there
// always has what it is checked against.
bool WritePackage(const KeptPackage& kept, const std::string& program, const std::string& folder)
{
    const auto files = update::PackageFiles(program);
    return WriteWhole(files[1], kept.manifest, DataMode, folder) &&
           WriteWhole(files[2], kept.signature, DataMode, folder) && WriteWhole(files[0], kept.bytes, ProgramMode, folder);
}

// "" when the kept files are the program as the bureau signed it (its key beside the programs in
// `folder`); otherwise why not.
std::string CheckKept(const std::optional<KeptPackage>& kept, const UpdatedProgram& program, const std::string& folder)
{
    if (!kept)
        return "升级文件或其清单不能读取";
    const std::optional<std::string> key = package::ReadWholeFile(folder + update::KeyFileName);
    if (!key)
        return "升级公钥不能读取：" + folder + update::KeyFileName;
    std::string why;
    const std::optional<package::Manifest> manifest =
        package::VerifiedManifest(kept->manifest, kept->signature, program.download, *key, &why);
    return manifest ? package::CheckBytes(*manifest, kept->bytes) : why;
}

// "Vemra、KVNTdbm" for the log.
void AddName(std::string& names, const char* name)
{
    names += (names.empty() ? "" : "、") + std::string(name);
}

std::string Path(const std::string& folder, const UpdatedProgram& program, const char* suffix = "")
{
    return folder + program.installed + suffix;
}

} // namespace

Escalation::Escalation(std::string programFolder, std::string programDir, const ErrorLog& log)
    : folder_(std::move(programFolder)), programDir_(std::move(programDir)), log_(log),
      env_{{"KVNT_HOME", programDir_}}
{
}

void Escalation::Log(const std::string& step, const std::string& message) const
{
    log_.Write(LogTag, message, step + "：");
}

int Escalation::Run()
{
    QLockFile lock(InstanceLockPath());
    lock.setStaleLockTime(0);  // a running Vemra is never taken for a stale one
    if (!lock.tryLock(VemraEndWaitMs)) {
        Log("未升级", "Vemra没有结束");
        return 1;
    }
    FaultPoint("escalate-locked");
    if (!TakeIn()) {
        lock.unlock();
        StartVemra();
        return 1;
    }
    if (!Swap() || !NewProgramsWork()) {
        RollBack();
        lock.unlock();
        StartVemra();
        return 1;
    }
    return StartAndConfirm(lock) ? 0 : 1;
}

// The downloads waiting in ProgramDir are checked once more in memory, and exactly the bytes
// checked are written into the program folder as ".new".
bool Escalation::TakeIn()
{
    std::string refusal;
    for (const UpdatedProgram& program : update::Programs) {
        const std::string staged = programDir_ + program.staged;
        if (!Exists(staged))
            continue;
        const std::optional<KeptPackage> kept = ReadPackage(staged);
        const std::string why = CheckKept(kept, program, folder_);
        if (!why.empty()) {
            refusal = std::string(program.staged) + "：" + why;
            break;
        }
        if (!WritePackage(*kept, Path(folder_, program, update::NewSuffix), folder_)) {
            refusal = std::string(program.staged) + "：不能复制到程序目录" + folder_;
            break;
        }
    }
    if (!refusal.empty()) {
        update::RemoveStaged(programDir_);
        update::TidyProgramFolder(folder_);
        Log("校验失败", refusal + "，未升级");
        return false;
    }
    FaultPoint("escalate-taken-in");
    update::RemoveStaged(programDir_);
    FaultPoint("escalate-unstaged");
    return true;
}

// A ".new" may have waited since an earlier run: it is checked again right before it goes in.
bool Escalation::Swap()
{
    std::string swapped;
    for (const UpdatedProgram& program : update::Programs) {
        const std::string fresh = Path(folder_, program, update::NewSuffix);
        if (!Exists(fresh))
            continue;
        const std::string why = CheckKept(ReadPackage(fresh), program, folder_);
        if (!why.empty()) {
            Log("校验失败", std::string(program.installed) + update::NewSuffix + "：" + why + "，未升级");
            return false;
        }
        const std::string installed = Path(folder_, program);
        if (!KeepOld(installed, folder_)) {
            Log("替换失败", std::string(program.installed) + "：旧程序不能保留");
            return false;
        }
        FaultPoint(std::string("escalate-kept-old-") + program.installed);
        std::error_code ec;
        fs::rename(fresh, installed, ec);
        SyncFolder(folder_);
        if (ec) {
            Log("替换失败", std::string(program.installed) + "：" + ec.message());
            return false;
        }
        const auto files = update::PackageFiles(fresh);
        fs::remove(files[1], ec);
        fs::remove(files[2], ec);
        FaultPoint(std::string("escalate-swapped-") + program.installed);
        AddName(swapped, program.installed);
    }
    if (!swapped.empty())
        Log("替换", "已换入新的" + swapped + "，旧程序保留为" + update::OldSuffix);
    return true;
}

// A new Vemra must at least start and tell its version; a new KVNTdbm must bring the database
// to its schema.
bool Escalation::NewProgramsWork()
{
    const std::string vemra = Path(folder_, update::MainProgram);
    if (Exists(Path(folder_, update::MainProgram, update::OldSuffix))) {
        std::string version;
        if (child::Run(vemra, {"--version"}, env_, &version) != 0) {
            Log("启动失败", "新的Vemra不能启动");
            return false;
        }
        Log("新版本", "Vemra " + Trim(version));
    }
    FaultPoint("escalate-checked");
    if (Exists(Path(folder_, update::UpgradeProgram, update::OldSuffix))) {
        const int status = child::Run(Path(folder_, update::UpgradeProgram), {}, env_);
        if (status != 0) {
            Log("数据库升级失败", "KVNTdbm结束状态" + std::to_string(status));
            return false;
        }
        Log("数据库升级", "KVNTdbm已完成");
    }
    FaultPoint("escalate-upgraded");
    return true;
}

// The new Vemra has started once when it has cleared the programs kept for a return; one that
// ends before that could not start, and the old programs come back.
bool Escalation::StartAndConfirm(QLockFile& lock)
{
    lock.unlock();
    if (!update::AnyKeptProgram(folder_)) {
        StartVemra();
        return true;
    }
    const pid_t pid = child::Start(Path(folder_, update::MainProgram), {}, env_);
    FaultPoint("escalate-started");
    const auto until = std::chrono::steady_clock::now() + ConfirmWait;
    bool ended = pid < 0;
    while (!ended && update::AnyKeptProgram(folder_) && std::chrono::steady_clock::now() < until) {
        ended = child::Ended(pid).has_value();
        if (!ended)
            std::this_thread::sleep_for(PollStep);
    }
    if (!update::AnyKeptProgram(folder_)) {
        Log("完成", "新的程序已启动");
        return true;
    }
    if (!ended) {
        Log("完成", "新的Vemra已启动，尚未确认；旧程序仍保留");
        return true;
    }
    Log("启动失败", "新的Vemra启动后即结束");
    if (lock.tryLock(VemraEndWaitMs)) {
        RollBack();
        lock.unlock();
    }
    StartVemra();
    return false;
}

void Escalation::RollBack()
{
    std::string restored;
    for (const UpdatedProgram& program : update::Programs) {
        const std::string old = Path(folder_, program, update::OldSuffix);
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(old, ec);
        if (ec)
            continue;
        // An empty one: the program was not there before.
        if (size == 0)
            fs::remove(Path(folder_, program), ec);
        else
            fs::rename(old, Path(folder_, program), ec);
        SyncFolder(folder_);
        FaultPoint("escalate-rolling-back");
        if (!ec)
            AddName(restored, program.installed);
    }
    update::TidyProgramFolder(folder_);
    Log("回退", restored.empty() ? std::string("没有可恢复的旧程序") : "已恢复旧的" + restored);
}

void Escalation::StartVemra()
{
    if (!child::StartDetached(Path(folder_, update::MainProgram), {}, env_))
        Log("启动失败", "Vemra不能启动");
}

} // namespace kvnt
