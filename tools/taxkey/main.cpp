// kvnt-taxkey: inspects and handles software tax keys.
//   kvnt-taxkey show --key FILE                  what the key holds, without its secrets, as JSON
//   kvnt-taxkey set-clock --key FILE --days N    the key's clock runs N days ahead of the system's
//   kvnt-taxkey insert --key FILE [--home DIR]   moves FILE to the key path of the program folder
//   kvnt-taxkey remove --key FILE [--home DIR]   moves the inserted key out to FILE
// Exit status 0 done, 1 failed (reason on stderr), 2 bad arguments.
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ProgramDir.h"
#include "values/Money.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyPath.h"
#include "taxkey/VirtualTaxKey.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace {

using namespace kvnt;

// The command as given, and each option's value by option name; an option given twice keeps its
// last value.
struct Options {
    std::string command;
    std::map<std::string, std::string> values;
};

// Prints the problem, if any, then the usage, and ends the process with status 2. Calls made
// inside Run's try block also end with 2, because std::exit throws nothing.
[[noreturn]] void Usage(const std::string& problem)
{
    if (!problem.empty())
        std::cerr << "kvnt-taxkey: " << problem << "\n";
    std::cerr << "usage: kvnt-taxkey show --key FILE\n"
                 "       kvnt-taxkey set-clock --key FILE --days N\n"
                 "       kvnt-taxkey insert --key FILE [--home DIR]\n"
                 "       kvnt-taxkey remove --key FILE [--home DIR]\n";
    std::exit(2);
}

// After the command, arguments are read as name-value pairs, and each name must be an option of
// that command. For example, "set-clock --key k --days" has argc 5, and at i = 4 the check i + 1
// >= argc reports "--days needs a value".
Options Parse(int argc, char** argv)
{
    static const std::map<std::string, std::vector<std::string>> allowed{
        {"show", {"--key"}}, {"set-clock", {"--key", "--days"}}, {"insert", {"--key", "--home"}},
        {"remove", {"--key", "--home"}}};
    if (argc < 2 || !allowed.count(argv[1]))
        Usage(argc < 2 ? "" : std::string("unknown command ") + argv[1]);
    Options o{argv[1], {}};
    const auto& names = allowed.at(o.command);
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (std::find(names.begin(), names.end(), name) == names.end() || i + 1 >= argc)
            Usage(name + (i + 1 >= argc ? " needs a value" : " is not an option of " + o.command));
        o.values[name] = argv[i + 1];
    }
    // Every command needs --key and only set-clock also needs --days; --home may always be left
    // out.
    if (!o.values.count("--key") || (o.command == "set-clock" && !o.values.count("--days")))
        Usage(o.command + " needs --key" + (o.command == "set-clock" ? " and --days" : ""));
    return o;
}

// Builds the JSON object in a fixed key order. Counts and invoice numbers are written as strings
// and amounts go through PlainFen. "activated" is "" when item "6" is absent, and "pending" lists
// only the serials of offline entries not yet uploaded.
nlohmann::ordered_json Show(const KeyFileContents& k)
{
    nlohmann::ordered_json out;
    out["UID"] = k.uid;
    out["NSRLSH"] = k.taxpayer.NSRLSH;
    out["FYHH"] = k.taxpayer.FYHH;
    out["NSR_MC"] = k.taxpayer.NSR_MC;
    out["NSRSBH"] = k.taxpayer.NSRSBH;
    out["OfflineQualified"] = k.taxpayer.OfflineQualified;
    out["activated"] = k.items.count("6") ? k.items.at("6") : "";
    out["clockOffsetDays"] = k.clockOffsetDays;
    out["keyDate"] = VirtualTaxKey::KeyDate(k, SystemClock());
    out["approval"] = nlohmann::ordered_json::array();
    for (const KeyApproval& a : k.approval)
        out["approval"].push_back({{"FPZL_DM", a.kind},
                                   {"XKZS", std::to_string(a.maxCount)},
                                   {"DZZDJE", PlainFen(a.singleMax)},
                                   {"XKJE_LX", PlainFen(a.offlineLimit)},
                                   {"XKJE_ALL", PlainFen(a.totalLimit)}});
    out["stock"] = nlohmann::ordered_json::array();
    for (const KeyStockRange& r : k.stock)
        out["stock"].push_back({{"FPZL_DM", r.kind},
                                {"FP_DM", r.code},
                                {"QSHM", std::to_string(r.first)},
                                {"ZZHM", std::to_string(r.last)}});
    out["pending"] = nlohmann::ordered_json::array();
    for (const KeyOfflineEntry& e : k.offline)
        if (!e.uploaded)
            out["pending"].push_back(e.serial);
    out["online"] = nlohmann::ordered_json::array();
    for (const KeyOnlineEntry& e : k.online)
        out["online"].push_back({{"FPZL_DM", e.kind},
                                 {"YS_FP_DM", e.code},
                                 {"YS_FP_HM", e.number},
                                 {"JE", PlainFen(e.fen)},
                                 {"KP_RQ", e.date},
                                 {"type", e.type}});
    return out;
}

// --home overwrites KVNT_HOME in this process's environment before the program folder is resolved
// from this executable's own path. The key path then comes from that folder and its configuration.
std::string InsertedPath(const Options& o)
{
    if (o.values.count("--home"))
        setenv("KVNT_HOME", o.values.at("--home").c_str(), 1);
    const std::string programDir = ResolveProgramDir(std::filesystem::read_symlink("/proc/self/exe").string());
    return KeyFilePath(programDir, AppConfig(programDir));
}

// Returns 0 only when the command completed; failures inside come back as exceptions.
int Run(const Options& o)
{
    const std::string& file = o.values.at("--key");
    if (o.command == "show") {
        std::cout << Show(ReadKeyFile(LoadKeyFileBytes(file))).dump(2) << std::endl;
    } else if (o.command == "set-clock") {
        const std::string& text = o.values.at("--days");
        std::int64_t days = 0;
        // The whole text must parse as an integer within -36500 to 36500. "12x" fails the end
        // check, and "" fails through ec.
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
        if (ec != std::errc() || ptr != text.data() + text.size() || days < -36500 || days > 36500)
            Usage("--days needs a whole number of days");
        // Only the clock offset changes; the rest of the key is read and written back to the same
        // file.
        KeyFileContents key = ReadKeyFile(LoadKeyFileBytes(file));
        key.clockOffsetDays = days;
        SaveKeyFile(file, key);
    } else {
        // insert first creates the missing folders of the key path; remove moves the inserted key
        // back to --key.
        const std::string inserted = InsertedPath(o);
        if (o.command == "insert") {
            std::filesystem::create_directories(std::filesystem::path(inserted).parent_path());
            MoveKeyFile(file, inserted);
        } else {
            MoveKeyFile(inserted, file);
        }
        // This goes to stderr, so stdout carries only the JSON of show.
        std::cerr << (o.command == "insert" ? "inserted: " : "removed from: ") << inserted << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Parse runs outside the try block, so its errors end the process with 2 through Usage.
    const Options options = Parse(argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::cerr << "kvnt-taxkey: " << e.what() << std::endl;
        return 1;
    }
}
