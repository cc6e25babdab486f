/*
 * Keeps replies that the journal could not take, one file per entry, in the database's folder.
 * Each file is named after the database file, the reply mark and the entry id. Keep writes a
 * header line, name=value lines and the raw reply to a ".part" file, flushes it, renames it into
 * place and flushes the folder, so a listing never sees a half-written file. Files reads every
 * finished file back, leaves out those that fail to parse and sorts the rest by entry. Empty
 * checks whether any are kept, and Remove deletes one.
 */
#include "invoicing/ReplySpool.h"

#include "foundation/Helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

constexpr const char* Mark = ".reply-";
constexpr const char* Unfinished = ".part";
constexpr const char* Header = "kvnt reply 1";

[[noreturn]] void Fail(const std::string& what, const std::string& path)
{
    // Called right after a failing system call, so errno still describes that call.
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void WriteAll(int fd, const std::string& bytes, const std::string& path)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A write of zero bytes counts as a failure, so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

void SyncFolder(const std::string& folder)
{
    // Flushing the folder makes the rename itself durable, not just the file's bytes.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open", folder);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        Fail("cannot flush", folder);
}

// A note may hold line ends: it travels as hexadecimal text.
std::string Hex(const std::string& bytes)
{
    static const char* const Digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        // Each byte becomes two upper-case digits, high nibble first: byte 0x0A gives "0A", so a
        // note of n bytes takes 2n characters.
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
    return out;
}

// "name=value" lines, then "reply=SIZE" and the reply's bytes.
std::string Serialise(const Journal::Request& r, std::int64_t entry, const std::string& reply, const std::string& time)
{
    std::ostringstream out;
    // The reply comes last and is prefixed with its length, so its bytes may hold line ends
    // without ending any field.
    out << Header << "\nentry=" << entry << "\ncommand=" << r.command << "\nkind=" << r.kind << "\ncode=" << r.code
        << "\nnumber=" << r.number << "\ntaxpayer=" << r.taxpayer << "\nfen=" << r.fen << "\nnote=" << Hex(r.note)
        << "\ntime=" << time
        << "\nreply=" << reply.size() << "\n"
        << reply;
    return out.str();
}

bool Parse(const std::string& bytes, ReplySpool::Kept& kept)
{
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    auto line = [&](std::string& text) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            return false;
        text = bytes.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string text;
    // The first line must be exactly the header, or the file is rejected.
    if (!line(text) || text != Header)
        return false;
    while (line(text)) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string name = text.substr(0, equals);
        fields[name] = text.substr(equals + 1);
        // The "reply" line ends the fields; everything after it is the body.
        if (name == "reply")
            break;
    }
    try {
        const std::size_t size = std::stoull(fields.at("reply"));
        // The body must be exactly the stated size. With "reply=5" and 4 bytes left, or with
        // trailing bytes, the file is rejected.
        if (bytes.size() - at != size)
            return false;
        kept.reply = bytes.substr(at);
        kept.entry = std::stoll(fields.at("entry"));
        // A missing field makes at() throw and a bad number makes stoll throw; both reject the
        // file. The note is read through [], so a missing note gives empty bytes.
        kept.request = {fields.at("command"), fields.at("kind"),     fields.at("code"),
                        fields.at("number"),  fields.at("taxpayer"), std::stoll(fields.at("fen")),
                        HexToBytes(fields["note"])};
        kept.time = fields.at("time");
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

ReplySpool::ReplySpool(const std::string& databasePath)
    : folder_(fs::path(databasePath).parent_path().string()),
      prefix_(fs::path(databasePath).filename().string() + Mark)
{
    // A bare database file name has an empty parent path, so the current folder is used.
    if (folder_.empty())
        folder_ = ".";
}

bool ReplySpool::Ours(const std::string& fileName) const
{
    // Names ending in ".part" are writes that never finished, so they are not counted as kept.
    return fileName.rfind(prefix_, 0) == 0 && !fileName.ends_with(Unfinished);
}

void ReplySpool::Keep(std::int64_t entry, const Journal::Request& request, const std::string& reply,
                      const std::string& time)
{
    const std::string target = (fs::path(folder_) / (prefix_ + std::to_string(entry))).string();
    const std::string temporary = target + Unfinished;
    // Created with mode 0600. O_TRUNC overwrites a ".part" file left by an earlier failed attempt.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("cannot create", temporary);
    try {
        WriteAll(fd, Serialise(request, entry, reply, time), temporary);
        if (::fsync(fd) != 0)
            Fail("cannot flush", temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    // The rename replaces an existing file for the same entry.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        Fail("cannot rename", temporary);
    }
    SyncFolder(folder_);
}

std::vector<ReplySpool::Kept> ReplySpool::Files() const
{
    std::vector<Kept> files;
    std::error_code ec;
    // With an error code, a missing or unreadable folder yields no files instead of throwing.
    for (const fs::directory_entry& item : fs::directory_iterator(folder_, ec)) {
        if (!Ours(item.path().filename().string()))
            continue;
        std::ifstream in(item.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Kept kept;
        kept.path = item.path().string();
        // A read failure, as well as a parse failure, leaves the file out.
        if (in && Parse(bytes, kept))
            files.push_back(std::move(kept));
    }
    // Sorted by entry id.
    std::sort(files.begin(), files.end(), [](const Kept& a, const Kept& b) { return a.entry < b.entry; });
    return files;
}

bool ReplySpool::Empty() const
{
    std::error_code ec;
    // Unlike Files, any file that matches counts, even one that would fail to parse.
    for (const fs::directory_entry& item : fs::directory_iterator(folder_, ec))
        if (Ours(item.path().filename().string()))
            return false;
    return true;
}

void ReplySpool::Remove(const Kept& kept)
{
    std::error_code ec;
    // Errors are ignored; a file that cannot be removed is returned again by the next Files call.
    fs::remove(kept.path, ec);
}

} // namespace kvnt
