// kvnt: the command-line companion of the client; runs its transactions headless.
//   kvnt issue [--offline] --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]
//   kvnt upload --user NSRLSH [--sub FYHH] [--home DIR]
//   kvnt void --user NSRLSH [--sub FYHH] --lsh KPJL_LSH --reason TEXT [--yes] [--home DIR]
//   kvnt red --user NSRLSH [--sub FYHH] --lsh KPJL_LSH [--yes] [--pdf FILE] [--home DIR]
//   kvnt lookup --user NSRLSH [--sub FYHH] --code JD_FP_DM --number JD_FP_HM [--home DIR]
//   kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]
//   kvnt list --user U [--sub F] (--day D | --month M | --from D --to D) [--monthly] [--xlsx FILE] [--csv FILE] [--home DIR]
//   kvnt backup --to FILE [--home DIR]
//   kvnt restore --from FILE [--home DIR]
// The network password comes from the environment variable KVNT_PASSWORD, never from an
// argument (arguments are visible to every user of the machine).
#include "cli/AftercareCommands.h"
#include "cli/BackupCommand.h"
#include "cli/IssueCommand.h"
#include "cli/ListCommand.h"
#include "cli/PrintCommand.h"
#include "cli/UploadCommand.h"
#include "foundation/ProgramDir.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>

namespace {

[[noreturn]] void Usage(const std::string& problem)
{
    if (!problem.empty())
        std::cerr << "kvnt: " << problem << "\n";
    std::cerr << "usage: kvnt issue [--offline] --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE]"
                 " [--home DIR]\n"
                 "       kvnt upload --user NSRLSH [--sub FYHH] [--home DIR]\n"
                 "       kvnt void --user NSRLSH [--sub FYHH] --lsh KPJL_LSH --reason TEXT [--yes] [--home DIR]\n"
                 "       kvnt red --user NSRLSH [--sub FYHH] --lsh KPJL_LSH [--yes] [--pdf FILE] [--home DIR]\n"
                 "       kvnt lookup --user NSRLSH [--sub FYHH] --code JD_FP_DM --number JD_FP_HM [--home DIR]\n"
                 "       the password is read from KVNT_PASSWORD\n"
                 "       kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]\n"
                 "       kvnt list --user NSRLSH [--sub FYHH] (--day yyyy-mm-dd | --month yyyy-mm |"
                 " --from yyyy-mm-dd --to yyyy-mm-dd)\n"
                 "                 [--monthly] [--xlsx FILE] [--csv FILE] [--home DIR]\n"
                 "       kvnt backup --to FILE [--home DIR]\n"
                 "       kvnt restore --from FILE [--home DIR]\n"
                 "       kvnt --version\n";
    std::exit(2);
}

// "--name value" pairs (and "--yes"), each at most once, only the names the command takes;
// every name in `required` must be there.
std::map<std::string, std::string> Options(int argc, char** argv, const std::set<std::string>& names,
                                           const std::set<std::string>& required)
{
    std::map<std::string, std::string> values;
    const std::string command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!names.count(arg))
            Usage("unknown option " + arg + " for " + command);
        if (values.count(arg))
            Usage(arg + " given twice");
        if (arg == "--yes" || arg == "--offline") {
            values[arg] = "1";
            continue;
        }
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        values[arg] = argv[++i];
    }
    for (const std::string& name : required)
        if (values[name].empty())
            Usage(command + " needs " + name);
    return values;
}

const std::set<std::string> LoginNames{"--user", "--sub", "--home", "--yes"};

std::set<std::string> With(std::set<std::string> names)
{
    names.insert(LoginNames.begin(), LoginNames.end());
    return names;
}

kvnt::cli::LoginOptions Login(std::map<std::string, std::string>& values)
{
    const char* password = std::getenv("KVNT_PASSWORD");
    if (!password || !*password)
        Usage("set the password in KVNT_PASSWORD");
    return {values["--user"], values["--sub"], values["--home"], values.count("--yes") > 0, password};
}

kvnt::cli::ListOptions ParseList(int argc, char** argv)
{
    kvnt::cli::ListOptions o;
    const std::pair<const char*, std::string*> values[] = {
        {"--user", &o.user}, {"--sub", &o.sub},   {"--day", &o.day},   {"--month", &o.month}, {"--from", &o.from},
        {"--to", &o.to},     {"--xlsx", &o.xlsx}, {"--csv", &o.csv},   {"--home", &o.home}};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--monthly") {
            o.monthly = true;
            continue;
        }
        std::string* target = nullptr;
        for (const auto& [name, field] : values) {
            if (arg == name)
                target = field;
        }
        if (!target)
            Usage("unknown option " + arg);
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        *target = argv[++i];
    }
    if (const std::string problem = kvnt::cli::CheckListOptions(o); !problem.empty())
        Usage(problem);
    return o;
}

// backup --to FILE / restore --from FILE, each with an optional --home DIR.
std::pair<std::string, std::string> ParseFileAndHome(int argc, char** argv, const std::string& fileOption)
{
    std::string file, home;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == fileOption)
            file = value;
        else if (arg == "--home")
            home = value;
        else
            Usage("unknown option " + arg);
    }
    if (file.empty())
        Usage(std::string(argv[1]) + " needs " + fileOption);
    return {file, home};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        Usage("");
    const std::string command = argv[1];
    if (command == "--version") {
        std::cout << kvnt::VersionText() << '\n';
        return 0;
    }
    using namespace kvnt::cli;
    if (command == "issue") {
        auto o = Options(argc, argv, With({"--draft", "--pdf", "--offline"}), {"--user", "--draft"});
        return RunIssue({Login(o), o["--draft"], o["--pdf"], o.count("--offline") > 0}, argv[0]);
    }
    if (command == "upload") {
        auto o = Options(argc, argv, LoginNames, {"--user"});
        return RunUpload(Login(o), argv[0]);
    }
    if (command == "void") {
        auto o = Options(argc, argv, With({"--lsh", "--reason"}), {"--user", "--lsh"});
        return RunVoid({Login(o), o["--lsh"], o["--reason"]}, argv[0]);
    }
    if (command == "red") {
        auto o = Options(argc, argv, With({"--lsh", "--pdf"}), {"--user", "--lsh"});
        return RunRed({Login(o), o["--lsh"], o["--pdf"]}, argv[0]);
    }
    if (command == "lookup") {
        auto o = Options(argc, argv, With({"--code", "--number"}), {"--user", "--code", "--number"});
        return RunLookup({Login(o), o["--code"], o["--number"]}, argv[0]);
    }
    if (command == "print") {
        auto o = Options(argc, argv, {"--lsh", "--pdf", "--home"}, {"--lsh", "--pdf"});
        return RunPrint({o["--lsh"], o["--pdf"], o["--home"]}, argv[0]);
    }
    if (command == "list")
        return kvnt::cli::RunList(ParseList(argc, argv), argv[0]);
    if (command == "backup") {
        const auto [file, home] = ParseFileAndHome(argc, argv, "--to");
        return kvnt::cli::RunBackup(file, home, argv[0]);
    }
    if (command == "restore") {
        const auto [file, home] = ParseFileAndHome(argc, argv, "--from");
        return kvnt::cli::RunRestore(file, home, argv[0]);
    }
    Usage("unknown command " + command);
}
