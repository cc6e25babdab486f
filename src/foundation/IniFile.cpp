#include "foundation/IniFile.h"

#include "foundation/TextCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kvnt {
namespace {

constexpr const char* LineEnd = "\r\n";

std::string TrimBlanks(const std::string& s)
{
    const char* blanks = " \t\r\n";
    std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    std::size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Section and key names compare like the platform of old: ASCII letters ignore case.
bool SameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool HasNonAscii(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<std::string> ReadBytes(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    struct stat st{};
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[8192];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return bytes;
}

// The file's text in UTF-8; a missing file reads as empty, an unreadable or undecodable one as nullopt.
std::optional<std::string> LoadText(const std::string& path)
{
    std::optional<std::string> bytes = ReadBytes(path);
    if (!bytes)
        return std::nullopt;
    // A GBK file is almost never valid UTF-8 once it holds Chinese text, so this decides safely.
    if (IsValidUtf8(*bytes) && HasNonAscii(*bytes)) {
        if (bytes->rfind("\xEF\xBB\xBF", 0) == 0)
            bytes->erase(0, 3);
        return bytes;
    }
    try {
        return GbkToUtf8(*bytes);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> SectionOf(const std::string& line)
{
    std::string t = TrimBlanks(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    std::size_t close = t.find(']');
    return TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

std::optional<std::string> KeyOf(const std::string& line)
{
    std::string t = TrimBlanks(line);
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return TrimBlanks(t.substr(0, eq));
}

std::string ValueOf(const std::string& line)
{
    std::string v = TrimBlanks(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

struct Location {
    bool sectionFound = false;
    std::size_t insertAt = 0;  // after the last non-blank line of the section
    std::optional<std::size_t> keyLine;
};

// The first section of that name and its first line with that key, as the platform of old reads them.
Location Locate(const std::vector<std::string>& lines, const std::string& section, const std::string& key)
{
    Location loc;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<std::string> name = SectionOf(lines[i])) {
            if (loc.sectionFound)
                break;
            inSection = SameName(*name, section);
            loc.sectionFound = inSection;
            loc.insertAt = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!TrimBlanks(lines[i]).empty())
            loc.insertAt = i + 1;
        std::optional<std::string> k = KeyOf(lines[i]);
        if (k && SameName(*k, key) && !loc.keyLine)
            loc.keyLine = i;
    }
    return loc;
}

// A line break inside a written value would start a new line of the file and could forge keys.
std::string OneLine(std::string s)
{
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SyncFolderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

constexpr mode_t OwnerOnly = 0600;

// Written beside the file and renamed over it, so a crash leaves the old or the new file, never half of one.
bool ReplaceFile(const std::string& path, const std::string& bytes, IniAccess access)
{
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old{};
    const bool keep = access == IniAccess::KeepOrOwnerOnly && ::stat(path.c_str(), &old) == 0;
    mode_t mode = keep ? (old.st_mode & 07777) : OwnerOnly;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        SyncFolderOf(path);
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

} // namespace

std::optional<std::string> IniRead(const std::string& path, const std::string& section, const std::string& key)
{
    std::optional<std::string> text = LoadText(path);
    if (!text)
        return std::nullopt;
    std::vector<std::string> lines = SplitLines(*text);
    Location loc = Locate(lines, section, key);
    if (!loc.keyLine)
        return std::nullopt;
    return ValueOf(lines[*loc.keyLine]);
}

bool IniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value, IniAccess access)
{
    return IniWrite(path, section, IniEntries{{key, value}}, access);
}

bool IniWrite(const std::string& path, const std::string& section, const IniEntries& entries, IniAccess access)
{
    std::optional<std::string> text = LoadText(path);
    if (!text)
        return false;

    std::vector<std::string> lines = SplitLines(*text);
    for (const auto& [key, value] : entries) {
        const std::string name = TrimBlanks(OneLine(key));
        if (name.empty() || name.find('=') != std::string::npos || name.front() == '[' || name.front() == ';')
            return false;
        Location loc = Locate(lines, section, name);
        const std::string entry = name + "=" + OneLine(value);
        if (loc.keyLine) {
            lines[*loc.keyLine] = entry;
        } else if (loc.sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(loc.insertAt), entry);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        }
    }

    std::string out;
    for (const std::string& line : lines)
        out += line + LineEnd;
    try {
        return ReplaceFile(path, Utf8ToGbk(out), access);
    } catch (const std::runtime_error&) {
        return false;  // a text with no GBK form: leave the file as it was
    }
}

} // namespace kvnt
