/*
 * Builds a software tax key file for one user and loads the bureau's sealed approval and stock
 * into it. ParseIssueKey reads the command line and takes the password from the option,
 * KVNT_PASSWORD or a quiet prompt. IssueKey checks the user and password against the store,
 * registers a key identity, writes the file from NewKey, then reopens that file through KeyLoader.
 * KeyLoader runs the key's format, random, seal and write exchange with KeyRegistry::SealFor, so
 * the file must exist before a loader is made. With activation, half of each approved kind's last
 * stock range is sealed into the key before item "6" is set.
 */
#include "IssueKey.h"

#include "values/DateText.h"
#include "BureauStore.h"
#include "IndustryText.h"
#include "KeyArea.h"
#include "KeyRegistry.h"
#include "PasswordHash.h"

#include "foundation/Clock.h"
#include "foundation/TextCodec.h"
#include "taxkey/KeyFile.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

#include <termios.h>
#include <unistd.h>

namespace kvnt::bureau {
namespace {

// Kind -> the key item that holds its advert text, and the picture number.
struct KindSlots {
    const char* kind;
    const char* advertItem;
    const char* picture;
};
// Maps each kind to the key item that receives its advert text and to the picture number its
// stored picture goes under; kinds not listed here get neither.
constexpr KindSlots Slots[] = {{"0000011", "2", "1"},
                               {"0002011", "3", "2"},
                               {"0009011", "4", "3"},
                               {"0003011", "9", "4"},
                               {"0003012", "10", "5"}};

[[noreturn]] void Usage(const std::string& problem)
{
    std::cerr << "kvnt-bureau: " << problem << "\n"
              << "usage: [KVNT_PASSWORD=P] kvnt-bureau (--state DIR | --db URL) issue-key --nsrlsh NSRLSH [--fyhh FYHH]"
                 " --out FILE [--activate] [--date yyyy-mm-dd] [--password P]\n"
                 "       the password is taken from KVNT_PASSWORD, else from standard input\n";
    std::exit(2);
}

// One line of standard input, typed without echo on a terminal.
std::string PasswordFromInput()
{
    // Echo is turned off only when standard input is a terminal whose settings could be read;
    // piped input is read as it comes.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << "网络密码：" << std::flush;
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // Dropping a trailing carriage return lets a line ending in CRLF still match the stored hash.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The bureau's side of writing approval and stock into a key: the key formats the text, gives a
// random, the bureau seals the text for both, the key takes it.
class KeyLoader {
public:
    // Every device step that does not return 1 throws, so a loader that was constructed holds an
    // open key whose password was accepted.
    KeyLoader(const std::string& path, const std::string& password, KeyRegistry& registry, const UserAccount& user,
              std::string uid, std::string date)
        : device_(path, clock_), registry_(registry), user_(user), uid_(std::move(uid)), date_(std::move(date))
    {
        Expect(device_.openUkey(), "打开ukey");
        Expect(device_.verify(Utf8ToUtf16(password)), "验证口令");
    }

    // The key formats the input text, then Sealed turns that formatted result into the text
    // setHdxx writes.
    void Approval(const std::vector<ApprovalInputRow>& rows)
    {
        Expect(device_.formatApproval(Utf8ToUtf16(WriteApprovalInput(rows))), "格式化核定信息");
        Expect(device_.setHdxx(Utf8ToUtf16(Sealed())), "写入核定信息");
    }

    void Stock(const StockInput& range)
    {
        Expect(device_.formatStock(Utf8ToUtf16(WriteStockInput(range))), "格式化结存信息");
        Expect(device_.fpfs(Utf8ToUtf16(Sealed())), "写入结存信息");
    }

    void Activate() { Expect(device_.setValue(u"6", u"1"), "激活ukey"); }

private:
    // Device calls report success as 1; any other code becomes a runtime_error naming the step,
    // the code and the device's text for it.
    static void Expect(int code, const char* step)
    {
        if (code != 1)
            throw std::runtime_error(std::string(step) + "失败：" + std::to_string(code) + " " +
                                     TaxKey::deviceErrorText(code));
    }

    // The formatted text is read before getRandom because getRandom replaces strResult with the
    // random. SealFor binds the seal to this key's uid, that random and the issue date, and a
    // refusal from it is thrown as the error.
    std::string Sealed()
    {
        const std::string formatted = Utf16ToUtf8(device_.strResult());
        Expect(device_.getRandom(0), "取随机数");
        const KeyRegistry::Sealed sealed =
            registry_.SealFor(user_, uid_, Utf16ToUtf8(device_.strResult()), formatted, date_);
        if (!sealed.refusal.empty())
            throw std::runtime_error(sealed.refusal);
        return sealed.text;
    }

    // clock_ is declared before device_ so that it is already constructed when device_ receives it
    // in the constructor.
    SystemClock clock_;
    VirtualTaxKey device_;
    KeyRegistry& registry_;
    const UserAccount& user_;
    std::string uid_;
    std::string date_;
};

KeyFileContents NewKey(BureauStore& store, const Taxpayer& t, const UserAccount& user, const IssuedKey& issued,
                       const std::string& password, bool qualified)
{
    KeyFileContents k;
    k.uid = issued.uid;
    k.secret = issued.secret;
    k.passwordHash = PasswordHash::Make(password);
    k.taxpayer = {t.nsrlsh, t.taxNumber, t.name, t.officeCode, t.officeName, user.fyhh, "", qualified ? "1" : "0"};
    k.items["1"] = IndustryListText(store.Industries(t.nsrlsh));
    k.items["5"] = issued.uid + "0000001";
    // Item "6" starts at "0"; Activate later sets it to "1" through the device.
    k.items["6"] = "0";
    k.items["7"] = KeyAreaOf(t.officeCode);
    k.items["8"] = t.officerCode;
    std::map<std::string, std::string> pictures;
    for (const Picture& p : store.Pictures())
        pictures[p.kind] = p.hex;
    for (const KindSlots& slot : Slots) {
        // An advert is written only for kinds this user has limits for, while pictures come from
        // the bureau-wide list whatever the limits.
        if (const auto limits = store.LimitsOf(t.nsrlsh, user.fyhh, slot.kind))
            k.items[slot.advertItem] = limits->advert;
        if (pictures.count(slot.kind))
            k.pictures[slot.picture] = pictures[slot.kind];
    }
    return k;
}

// The upper half of the user's last online range of the kind; none when it holds no range.
std::optional<StockInput> RangeForKey(BureauStore& store, const UserAccount& user, const std::string& kind)
{
    std::optional<StockInput> range;
    // When several ranges share the kind, the last one listed wins.
    for (const StockRange& r : store.Stock(user.nsrlsh, user.fyhh)) {
        if (r.kind == kind) {
            // The upper half is rounded up. For 1..10, taken is 11/2 = 5, giving 6..10. For 1..9,
            // taken is 5, giving 5..9. For 5..5, taken is 1, giving 5..5.
            const std::int64_t taken = (r.last - r.first + 2) / 2;
            range = StockInput{kind, r.code, r.last - taken + 1, r.last};
        }
    }
    return range;
}

} // namespace

IssueKeyOptions ParseIssueKey(int argc, char** argv, int at)
{
    IssueKeyOptions o;
    // Only --state and --db may come before the subcommand at index at; each takes the next
    // argument, and a repeated one overwrites the earlier value.
    for (int i = 1; i < at; ++i) {
        const std::string arg = argv[i];
        if ((arg != "--state" && arg != "--db") || i + 1 >= at)
            Usage("before issue-key only --state DIR and --db URL are taken");
        (arg == "--state" ? o.location.dir : o.location.url) = argv[++i];
    }
    for (int i = at + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--activate") {
            o.activate = true;
            continue;
        }
        // Every option except --activate takes the next argument as its value.
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--nsrlsh")
            o.nsrlsh = value;
        else if (arg == "--fyhh")
            o.fyhh = value;
        else if (arg == "--password")
            o.password = value;
        else if (arg == "--out")
            o.out = value;
        else if (arg == "--date")
            o.date = value;
        else
            Usage("unknown option " + arg);
    }
    if ((o.location.dir.empty() && o.location.url.empty()) || o.nsrlsh.empty() || o.out.empty())
        Usage("issue-key needs --state or --db, --nsrlsh and --out");
    // A given date must be ten characters and parse as a day; without one, today's date from the
    // system clock is used.
    if (!o.date.empty() && !(o.date.size() == 10 && ParseDay(o.date)))
        Usage("--date needs yyyy-mm-dd");
    if (o.date.empty())
        o.date = DateText(SystemClock().Now());
    // The option wins, then KVNT_PASSWORD, then standard input. An empty KVNT_PASSWORD is taken as
    // given and refused below; it does not fall back to the prompt.
    if (o.password.empty()) {
        const char* fromEnvironment = std::getenv("KVNT_PASSWORD");
        o.password = fromEnvironment ? fromEnvironment : PasswordFromInput();
    }
    if (o.password.empty())
        Usage("no password: set KVNT_PASSWORD or give it on standard input");
    return o;
}

std::string IssueKey(const IssueKeyOptions& o)
{
    // An existing file is refused before anything is registered, so an earlier key file is not
    // replaced.
    if (std::filesystem::exists(o.out))
        throw std::runtime_error("文件已经存在，不会覆盖：" + o.out);
    Database database(o.location, false);
    const Database::Lease connection = database.Borrow();
    BureauStore store(*connection, o.location.dir);
    const auto taxpayer = store.FindTaxpayer(o.nsrlsh);
    // The user is looked up only when the taxpayer exists, so either one missing gives the same
    // error.
    const auto user = taxpayer ? store.FindUser(o.nsrlsh, o.fyhh) : std::nullopt;
    if (!user)
        throw std::runtime_error("没有该纳税人或分用户：" + o.nsrlsh + " " + o.fyhh);
    if (!PasswordHash::Matches(o.password, user->passwordHash))
        throw std::runtime_error("ukey密码必须是该用户的网络密码");
    KeyRegistry registry(store);
    const std::vector<OfflineApproval> approval = registry.Approval(o.nsrlsh, o.fyhh);
    // Activation needs both an offline approval and the invoicing switch at "1"; without
    // activation an unapproved user still gets a key.
    if (o.activate && approval.empty())
        throw std::runtime_error("该用户没有离线开票核定信息，不能激活ukey");
    if (o.activate && user->invoicing != "1")
        throw std::runtime_error("该用户的开票功能尚未开通，不能激活ukey");

    // Register supplies the uid and secret that NewKey writes and that SealFor later binds every
    // seal to.
    const IssuedKey issued = registry.Register(o.nsrlsh, o.fyhh);
    const std::filesystem::path parent = std::filesystem::path(o.out).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    // The file must be saved here because KeyLoader opens it by path; the key is marked qualified
    // when any approval exists.
    SaveKeyFile(o.out, NewKey(store, *taxpayer, *user, issued, o.password, !approval.empty()));

    KeyLoader loader(o.out, o.password, registry, *user, issued.uid, o.date);
    std::vector<ApprovalInputRow> rows;
    for (const OfflineApproval& a : approval) {
        const auto limits = store.LimitsOf(o.nsrlsh, o.fyhh, a.kind);
        // Each row carries the kind's remaining online limit, or 0 when the user has no limits for
        // that kind.
        rows.push_back({a.kind, a.maxCount, a.singleMaxFen, a.offlineFen, limits ? limits->remainingFen : 0});
    }
    if (!rows.empty())
        loader.Approval(rows);
    if (o.activate) {
        // A kind with no online range loads no stock, and the key is activated either way.
        for (const OfflineApproval& a : approval) {
            if (const auto range = RangeForKey(store, *user, a.kind))
                loader.Stock(*range);
        }
        loader.Activate();
    }
    return issued.uid;
}

} // namespace kvnt::bureau
