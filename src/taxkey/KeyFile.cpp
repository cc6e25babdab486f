#include "taxkey/KeyFile.h"

#include "foundation/FaultPoint.h"
#include "foundation/HexText.h"
#include "values/Digits.h"

#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <set>

namespace kvnt {
namespace {

constexpr const char* Magic = "KVNT-UKEY";
constexpr const char* DigestTag = "sha256";
constexpr std::int64_t MaxDays = 36500;
constexpr std::int64_t MaxFen = 100000000000000000;  // 10^15 yuan

std::string Sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw KeyFileError("无法计算校验值");
    return ToHex(std::string(reinterpret_cast<char*>(digest), size));
}

std::string Escape(const std::string& field)
{
    std::string out;
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static const char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        const auto byte = i + 2 < field.size() ? FromHex(field.substr(i + 1, 2)) : std::nullopt;
        if (!byte)
            throw KeyFileError("转义字符不正确");
        out += *byte;
        i += 2;
    }
    return out;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == '\t')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

class Lines {
public:
    void Add(const char* tag, const std::vector<std::string>& fields)
    {
        text_ += tag;
        for (const std::string& field : fields)
            text_ += "\t" + Escape(field);
        text_ += "\n";
    }
    std::string Finish() { return text_ + DigestTag + "\t" + Sha256(text_) + "\n"; }

private:
    std::string text_;
};

std::string N(std::int64_t value)
{
    return std::to_string(value);
}

// ---- reading ----------------------------------------------------------------------------

std::int64_t Integer(const std::string& text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        throw KeyFileError("数值不正确：" + text);
    return value;
}

std::string DigitsOf(const std::string& text, std::size_t size)
{
    if (!DigitsOfLength(text, size))
        throw KeyFileError("代码不正确：" + text);
    return text;
}

std::string Name(const std::string& text, int last)
{
    Integer(text, 1, last);
    if (text != std::to_string(std::stoi(text)))
        throw KeyFileError("名称不正确：" + text);
    return text;
}

struct Reader {
    KeyFileContents key;
    std::set<std::string> seen;

    void Once(const std::string& tag)
    {
        if (!seen.insert(tag).second)
            throw KeyFileError("重复的记录：" + tag);
    }

    using Handler = void (Reader::*)(const std::vector<std::string>&);

    void Line(const std::vector<std::string>& f)
    {
        static const std::map<std::string, std::pair<std::size_t, Handler>> handlers{
            {"uid", {1, &Reader::Uid}},           {"secret", {1, &Reader::Secret}},
            {"password", {1, &Reader::Password}}, {"clock", {1, &Reader::ClockOffset}},
            {"terms", {2, &Reader::Terms}},       {"random", {1, &Reader::Random}},
            {"nsr", {8, &Reader::Taxpayer}},      {"item", {2, &Reader::Item}},
            {"picture", {2, &Reader::Picture}},   {"approval", {9, &Reader::Approval}},
            {"stock", {4, &Reader::Stock}},       {"offline", {4, &Reader::Offline}},
            {"online", {6, &Reader::Online}},
        };
        const auto it = handlers.find(f[0]);
        if (it == handlers.end())
            throw KeyFileError("未知的记录：" + f[0]);
        if (f.size() != it->second.first + 1)
            throw KeyFileError("字段数不正确：" + f[0]);
        std::vector<std::string> values;
        for (std::size_t i = 1; i < f.size(); ++i)
            values.push_back(Unescape(f[i]));
        (this->*it->second.second)(values);
    }

    void Uid(const std::vector<std::string>& v)
    {
        Once("uid");
        key.uid = DigitsOf(v[0], 8);
    }

    void Password(const std::vector<std::string>& v)
    {
        Once("password");
        key.passwordHash = v[0];
    }

    void ClockOffset(const std::vector<std::string>& v)
    {
        Once("clock");
        key.clockOffsetDays = Integer(v[0], -MaxDays, MaxDays);
    }

    void Item(const std::vector<std::string>& v) { Keyed(key.items, Name(v[0], 10), v[1]); }
    void Picture(const std::vector<std::string>& v) { Keyed(key.pictures, Name(v[0], 5), v[1]); }

    void Secret(const std::vector<std::string>& v)
    {
        Once("secret");
        const auto bytes = FromHex(v[0]);
        if (!bytes || bytes->size() != 32)
            throw KeyFileError("密钥不正确");
        key.secret = *bytes;
    }

    void Terms(const std::vector<std::string>& v)
    {
        Once("terms");
        key.validDays = Integer(v[0], 0, MaxDays);
        key.offlineDays = Integer(v[1], 0, MaxDays);
    }

    void Random(const std::vector<std::string>& v)
    {
        Once("random");
        const auto bytes = FromHex(v[0]);
        if (!bytes || (!bytes->empty() && bytes->size() != 16))
            throw KeyFileError("随机数不正确");
        key.random = v[0];
    }

    void Taxpayer(const std::vector<std::string>& v)
    {
        Once("nsr");
        key.taxpayer = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    }

    static void Keyed(std::map<std::string, std::string>& into, const std::string& name, const std::string& value)
    {
        if (!into.emplace(name, value).second)
            throw KeyFileError("重复的编号：" + name);
    }

    void Approval(const std::vector<std::string>& v)
    {
        KeyApproval a{DigitsOf(v[0], 7),
                      Integer(v[1], 0, MaxFen),
                      Integer(v[2], 0, MaxFen),
                      Integer(v[3], 0, MaxFen),
                      Integer(v[4], 0, MaxFen),
                      DigitsOf(v[5], 8),
                      Integer(v[6], -MaxFen, MaxFen),
                      Integer(v[7], -MaxFen, MaxFen),
                      Integer(v[8], 0, MaxFen)};
        for (const KeyApproval& other : key.approval)
            if (other.kind == a.kind)
                throw KeyFileError("重复的核定信息：" + a.kind);
        key.approval.push_back(a);
    }

    void Stock(const std::vector<std::string>& v)
    {
        KeyStockRange r{DigitsOf(v[0], 7), DigitsOf(v[1], 12), Integer(v[2], 1, 99999999), Integer(v[3], 1, 99999999)};
        if (r.first > r.last)
            throw KeyFileError("号码段不正确");
        key.stock.push_back(r);
    }

    void Offline(const std::vector<std::string>& v)
    {
        if (v[0].empty() || (v[1] != "0" && v[1] != "1"))
            throw KeyFileError("离线开票记录不正确");
        key.offline.push_back({v[0], v[1] == "1", DigitsOf(v[2], 8), v[3]});
    }

    void Online(const std::vector<std::string>& v)
    {
        key.online.push_back({DigitsOf(v[0], 7), v[1], v[2], Integer(v[3], -MaxFen, MaxFen), DigitsOf(v[4], 8), v[5]});
    }
};

} // namespace

std::string WriteKeyFile(const KeyFileContents& k)
{
    Lines out;
    out.Add(Magic, {N(KeyFileVersion)});
    out.Add("uid", {k.uid});
    out.Add("secret", {ToHex(k.secret)});
    out.Add("password", {k.passwordHash});
    out.Add("clock", {N(k.clockOffsetDays)});
    out.Add("terms", {N(k.validDays), N(k.offlineDays)});
    out.Add("random", {k.random});
    const KeyTaxpayerInfo& t = k.taxpayer;
    out.Add("nsr", {t.NSRLSH, t.NSRSBH, t.NSR_MC, t.SWJG_DM, t.SWJG_MC, t.FYHH, t.unused, t.OfflineQualified});
    for (const auto& [name, value] : k.items)
        out.Add("item", {name, value});
    for (const auto& [name, value] : k.pictures)
        out.Add("picture", {name, value});
    for (const KeyApproval& a : k.approval)
        out.Add("approval", {a.kind, N(a.maxCount), N(a.singleMax), N(a.offlineLimit), N(a.totalLimit), a.since,
                             N(a.offlineIssued), N(a.onlineIssued), N(a.offlineCount)});
    for (const KeyStockRange& r : k.stock)
        out.Add("stock", {r.kind, r.code, N(r.first), N(r.last)});
    for (const KeyOfflineEntry& e : k.offline)
        out.Add("offline", {e.serial, e.uploaded ? "1" : "0", e.date, e.record});
    for (const KeyOnlineEntry& e : k.online)
        out.Add("online", {e.kind, e.code, e.number, N(e.fen), e.date, e.type});
    return out.Finish();
}

KeyFileContents ReadKeyFile(const std::string& bytes)
{
    const std::string header = std::string(Magic) + "\t";
    if (!bytes.starts_with(header))
        throw KeyFileError("不是ukey文件");
    const std::size_t headerEnd = bytes.find('\n');
    if (headerEnd == std::string::npos)
        throw KeyFileError("文件已损坏（不完整）");
    const std::string version = bytes.substr(header.size(), headerEnd - header.size());
    if (version != std::to_string(KeyFileVersion))
        throw KeyFileError("ukey文件版本不符：" + version);
    if (bytes.empty() || bytes.back() != '\n')
        throw KeyFileError("文件已损坏（不完整）");
    const std::size_t lastStart = bytes.rfind('\n', bytes.size() - 2) + 1;
    const std::string digestLine = std::string(DigestTag) + "\t" + Sha256(bytes.substr(0, lastStart)) + "\n";
    if (lastStart <= headerEnd || bytes.compare(lastStart, std::string::npos, digestLine) != 0)
        throw KeyFileError("文件已损坏（校验值不符）");

    Reader reader;
    std::size_t start = headerEnd + 1;
    while (start < lastStart) {
        const std::size_t end = bytes.find('\n', start);
        reader.Line(SplitTabs(bytes.substr(start, end - start)));
        start = end + 1;
    }
    for (const char* required : {"uid", "secret", "password", "nsr"}) {
        if (!reader.seen.count(required))
            throw KeyFileError(std::string("缺少记录：") + required);
    }
    return reader.key;
}

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

class Descriptor {
public:
    Descriptor(const std::string& path, int flags) : Descriptor(::open(path.c_str(), flags | O_CLOEXEC), path) {}
    // Takes an open descriptor; -1 (errno set) fails with the path.
    Descriptor(int fd, const std::string& path) : fd_(fd)
    {
        if (fd_ < 0)
            Fail(path);
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Sync(const std::string& path) const
    {
        if (::fsync(fd_) != 0)
            Fail(path);
    }

private:
    int fd_;
};

} // namespace

std::string LoadKeyFileBytes(const std::string& path)
{
    Descriptor file(path, O_RDONLY);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(path);
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void SaveKeyFile(const std::string& path, const KeyFileContents& key)
{
    SaveKeyFileBytes(path, WriteKeyFile(key));
}

void SaveKeyFileBytes(const std::string& path, const std::string& bytes)
{
    // A name of its own, made new and for the owner alone (mkstemp): nothing planted beside the
    // key is followed or written through, and a temporary left by a cut write is never reused.
    std::string temporary = path + ".tmp.XXXXXX";
    {
        Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC), temporary);
        struct RemoveUnlessRenamed {
            const std::string& path;
            bool renamed = false;
            ~RemoveUnlessRenamed()
            {
                if (!renamed)
                    ::unlink(path.c_str());
            }
        } cleanup{temporary};
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                Fail(temporary);
            done += static_cast<std::size_t>(put);
        }
        file.Sync(temporary);
        FaultPoint("ukey-write");
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            Fail(path);
        cleanup.renamed = true;
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    Descriptor(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY).Sync(folder);
}

} // namespace kvnt
