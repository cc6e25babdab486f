/*
 * Keeps a key file's parsed state in memory and brings it up to date cheaply. Read and Change both
 * go through Refresh, which compares the file's device, inode, size, time and the bytes just
 * before the last seal with what seen_ recorded. An unchanged file is used as cached, a grown
 * current-version file has only its appended groups read, and anything else is read whole. Change
 * locks the file, reopens it when the path has come to name another file, then appends a sealed
 * group or rewrites the file. Any failure while applying bytes forgets the state, so the next call
 * reads whole.
 */
#include "taxkey/KeyStore.h"

#include "foundation/FaultPoint.h"
#include "taxkey/FileDescriptor.h"
#include "taxkey/KeyFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace kvnt {
namespace {

// "commit<TAB>" and 64 hexadecimal digits, or "sha256<TAB>" and the same in the first version.
constexpr std::size_t TailSize = 72;
// Lower bound on garbage bytes in WorthRewriting: below 64 KiB the file is never rewritten,
// however much of it is garbage.
constexpr std::size_t RewriteAbove = 64 * 1024;

// Both seconds and nanoseconds must match, so a change within the same second still counts as a
// new time.
bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

KeyStore::KeyStore(std::string path) : path_(std::move(path)) {}

KeyStore::~KeyStore() = default;

// With key_ empty, the first condition in Refresh fails and the next call goes to ReadWhole.
void KeyStore::Forget()
{
    key_.reset();
    seen_ = {};
}

const KeyState& KeyStore::Read()
{
    const FileDescriptor file(path_, O_RDONLY);
    // Refresh either leaves key_ set or throws, so the dereference below never sees an empty key_.
    Refresh(file);
    return *key_;
}

void KeyStore::Refresh(const FileDescriptor& file)
{
    const struct stat status = file.Stat();
    // The fast path needs a state already read, the same inode on the same device, a file no
    // shorter than the last seal, and the recorded tail still just before that seal. A file
    // truncated or rewritten in place fails one of these checks and is read whole.
    if (key_ && status.st_dev == seen_.device && status.st_ino == seen_.inode &&
        static_cast<std::size_t>(status.st_size) >= seen_.end && TailHolds(file)) {
        // Same size and time as recorded: nothing was appended, so the cached key stands.
        if (status.st_size == seen_.size && SameTime(status.st_mtim, seen_.modified))
            return;
        // Only the current version is read incrementally. A grown first-version file, or one whose
        // time changed without growth past end, falls through to ReadWhole.
        if (seen_.version == KeyFileVersion && static_cast<std::size_t>(status.st_size) > seen_.end)
            return ReadAppended(file);
    }
    ReadWhole(file);
}

bool KeyStore::TailHolds(const FileDescriptor& file) const
{
    // Reads the tail's length of bytes ending at seen_.end; e.g. end 4096 with a 72-byte tail
    // reads offsets 4024 to 4095.
    return file.ReadAt(seen_.end - seen_.tail.size(), seen_.tail.size()) == seen_.tail;
}

void KeyStore::ReadWhole(const FileDescriptor& file)
{
    Forget();
    // The state is taken before the bytes: a file that grows meanwhile is read again next time.
    const struct stat status = file.Stat();
    const std::string bytes = file.ReadFrom(0);
    WholeKeyFile read = ReadWholeKeyFile(bytes);
    // A file whose sealed part is shorter than 72 bytes keeps all of it, e.g. read.end 40 gives
    // the 40 bytes from offset 0.
    const std::size_t tail = std::min(TailSize, read.end);
    seen_ = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, read.version,
             read.end,      read.digest,   bytes.substr(read.end - tail, tail)};
    // key_ is set last, so a parse failure leaves the store forgotten.
    key_ = std::make_unique<KeyState>(std::move(read.key));
}

void KeyStore::ReadAppended(const FileDescriptor& file)
{
    const struct stat status = file.Stat();
    // Reads from the end of the last seal, so only the groups appended since are parsed, chained
    // from the last seal's digest, along with any unsealed tail.
    const std::string bytes = file.ReadFrom(seen_.end);
    try {
        const KeyGroups read = ReadKeyGroups(bytes, 0, seen_.digest);
        for (const auto& group : read.groups)
            for (const KeyLine& line : group)
                key_->Apply(line, false);
        // With no complete group found, end, digest and tail stay. Only size and time advance, so
        // an unsealed tail is not read again on every call.
        if (!read.groups.empty()) {
            seen_.end += read.end;
            seen_.digest = read.digest;
            // read.end is relative to bytes, which start at the old end; the 72 bytes before it
            // become the new tail.
            seen_.tail = bytes.substr(read.end - TailSize, TailSize);
        }
        seen_.size = status.st_size;
        seen_.modified = status.st_mtim;
    } catch (...) {
        // Some groups may already be applied to key_, so the whole state is dropped rather than
        // left half updated.
        Forget();
        throw;
    }
}

bool KeyStore::Replaced(const FileDescriptor& file) const
{
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0)
        throw std::system_error(errno, std::generic_category(), path_);
    const struct stat opened = file.Stat();
    // A different device or inode means another file was renamed over the path after this one was
    // opened. A missing path throws system_error.
    return named.st_dev != opened.st_dev || named.st_ino != opened.st_ino;
}

void KeyStore::Change(const Decide& decide)
{
    for (;;) {
        const FileDescriptor file(path_, O_RDWR);
        // The lock is taken before Refresh, so the state that decide sees cannot change before the
        // append ends.
        file.Lock();
        // Renamed over while this waited for the lock (another program wrote the key anew).
        if (Replaced(file))
            continue;
        Refresh(file);
        const std::vector<KeyLine> lines = decide(*key_);
        if (lines.empty())
            return;
        // The rewritten file is reopened by the next pass, and decide runs again on it.
        if (seen_.version != KeyFileVersion) {
            Rewrite(key_->Contents());
            continue;
        }
        Append(file, lines);
        // The rewrite comes after the append is durable, so a failing rewrite loses no change.
        if (WorthRewriting()) {
            KeyFileContents kept = key_->Contents();
            // Uploaded offline entries are dropped from the rewritten contents.
            std::erase_if(kept.offline, [](const KeyOfflineEntry& e) { return e.uploaded; });
            Rewrite(kept);
        }
        return;
    }
}

void KeyStore::Append(const FileDescriptor& file, const std::vector<KeyLine>& lines)
{
    std::string digest;
    const SealedGroup group = SealKeyGroup(lines, seen_.digest, digest);
    try {
        // Bytes past the last seal are an unsealed change; cutting them lets the new group follow
        // the seal directly.
        if (static_cast<std::size_t>(seen_.size) > seen_.end)
            file.Truncate(seen_.end);  // a change cut off before its seal
        file.WriteAt(seen_.end, group.lines);
        FaultPoint("ukey-write");
        file.WriteAt(seen_.end + group.lines.size(), group.seal);
        // The change is applied to the cached key only once synced, so key_ never holds an
        // undurable change.
        file.SyncData();
        for (const KeyLine& line : lines)
            key_->Apply(line, false);
    } catch (...) {
        Forget();
        throw;
    }
    // seen_ is updated after this program's own append, so the next Refresh takes the fast path.
    const struct stat status = file.Stat();
    seen_.size = status.st_size;
    seen_.modified = status.st_mtim;
    seen_.end += group.lines.size() + group.seal.size();
    seen_.digest = digest;
    seen_.tail = group.seal;
}

bool KeyStore::WorthRewriting() const
{
    const std::size_t garbage = key_->Garbage();
    // Garbage must exceed 64 KiB and the live bytes (end minus garbage, clamped at 0). E.g. with
    // end 200000, garbage 120000 leaves live 80000 and rewrites; garbage 90000 leaves live 110000
    // and does not.
    return garbage > RewriteAbove && garbage > seen_.end - std::min(garbage, seen_.end);
}

void KeyStore::Rewrite(const KeyFileContents& key)
{
    SaveKeyFile(path_, key);
    Forget();
}

} // namespace kvnt
