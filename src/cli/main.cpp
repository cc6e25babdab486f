// kvnt: the command-line companion of the client; runs its transactions headless.
//   kvnt issue [--offline] --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]
//   kvnt upload --user NSRLSH [--sub FYHH] [--home DIR]
//   kvnt void --user NSRLSH [--sub FYHH] --lsh KPJL_LSH --reason TEXT [--yes] [--home DIR]
//   kvnt red --user NSRLSH [--sub FYHH] --lsh KPJL_LSH [--yes] [--pdf FILE] [--home DIR]
//   kvnt lookup --user NSRLSH [--sub FYHH] --code JD_FP_DM --number JD_FP_HM [--home DIR]
//   kvnt batch --user NSRLSH [--sub FYHH] [--offline] --in FILE.(xlsx|csv|jsonl) [--yes] [--report FILE.xlsx]
//              [--pdf-dir DIR] [--home DIR]
//   kvnt batch --template FILE.xlsx
//   kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]
//   kvnt print --month yyyy-mm --pdf-dir DIR [--user NSRLSH [--sub FYHH]] [--home DIR]
//   kvnt list --user U [--sub F] (--day D | --month M | --from D --to D) [--monthly] [--xlsx FILE] [--csv FILE] [--home DIR]
//   kvnt serve --user NSRLSH [--sub FYHH] [--offline] [--listen HOST:PORT] [--wait SECONDS] [--home DIR]
//   kvnt reconcile --user NSRLSH [--sub FYHH] --month yyyy-mm [--xlsx FILE] [--fix] [--home DIR]
//   kvnt catalogue (import|export) (--customers|--items) FILE [--home DIR]
//   kvnt backup --to FILE [--home DIR]
//   kvnt restore --from FILE [--home DIR]
// The network password comes from the environment variable KVNT_PASSWORD, never from an
// argument (arguments are visible to every user of the machine).
#include "cli/AftercareCommands.h"
#include "cli/BackupCommand.h"
#include "cli/BatchCommand.h"
#include "cli/CatalogueCommand.h"
#include "cli/IssueCommand.h"
#include "cli/ListCommand.h"
#include "cli/PrintCommand.h"
#include "cli/ReconcileCommand.h"
#include "cli/ServeCommand.h"
#include "cli/UploadCommand.h"
#include "foundation/ProgramDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

namespace {

void PrintUsage(std::ostream& out)
{
    out << "usage: kvnt issue [--offline] --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE]"
           " [--home DIR]\n"
           "       kvnt upload --user NSRLSH [--sub FYHH] [--home DIR]\n"
           "       kvnt void --user NSRLSH [--sub FYHH] --lsh KPJL_LSH --reason TEXT [--yes] [--home DIR]\n"
           "       kvnt red --user NSRLSH [--sub FYHH] --lsh KPJL_LSH [--yes] [--pdf FILE] [--home DIR]\n"
           "       kvnt lookup --user NSRLSH [--sub FYHH] --code JD_FP_DM --number JD_FP_HM [--home DIR]\n"
           "       kvnt batch --user NSRLSH [--sub FYHH] [--offline] --in FILE.(xlsx|csv|jsonl) [--yes]\n"
           "                  [--report FILE.xlsx] [--pdf-dir DIR] [--home DIR]\n"
           "       kvnt batch --template FILE.xlsx\n"
           "       the password of the commands that log in is read from KVNT_PASSWORD\n"
           "       kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]\n"
           "       kvnt print --month yyyy-mm --pdf-dir DIR [--user NSRLSH [--sub FYHH]] [--home DIR]\n"
           "       kvnt list --user NSRLSH [--sub FYHH] (--day yyyy-mm-dd | --month yyyy-mm |"
           " --from yyyy-mm-dd --to yyyy-mm-dd)\n"
           "                 [--monthly] [--xlsx FILE] [--csv FILE] [--home DIR]\n"
           "       kvnt serve --user NSRLSH [--sub FYHH] [--offline] [--listen HOST:PORT] [--wait SECONDS]"
           " [--home DIR]\n"
           "       kvnt reconcile --user NSRLSH [--sub FYHH] --month yyyy-mm [--xlsx FILE] [--fix] [--home DIR]\n"
           "       kvnt catalogue (import|export) (--customers|--items) FILE.(xlsx|csv) [--home DIR]\n"
           "       kvnt backup --to FILE [--home DIR]\n"
           "       kvnt restore --from FILE [--home DIR]\n"
           "       kvnt --version | --help\n";
}

[[noreturn]] void Usage(const std::string& problem)
{
    if (!problem.empty())
        std::cerr << "kvnt: " << problem << "\n";
    PrintUsage(std::cerr);
    std::exit(2);
}

// Options with a value, by name, and options without one.
struct OptionTable {
    std::vector<std::pair<const char*, std::string*>> values;
    std::vector<std::pair<const char*, bool*>> flags;
};

// The options from argv[first] on.
void ParseOptions(int argc, char** argv, const OptionTable& table, int first = 2)
{
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto flag = std::find_if(table.flags.begin(), table.flags.end(), [&](const auto& f) { return arg == f.first; });
        if (flag != table.flags.end()) {
            *flag->second = true;
            continue;
        }
        const auto value =
            std::find_if(table.values.begin(), table.values.end(), [&](const auto& v) { return arg == v.first; });
        if (value == table.values.end())
            Usage("unknown option " + arg);
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        *value->second = argv[++i];
    }
}

std::string Password()
{
    const char* password = std::getenv("KVNT_PASSWORD");
    if (!password || !*password)
        Usage("set the password in KVNT_PASSWORD");
    return password;
}

void Require(const std::string& value, const std::string& command, const char* name)
{
    if (value.empty())
        Usage(command + " needs " + name);
}

// The options of a command that logs in: its own, with those of the login, then the password.
kvnt::cli::LoginOptions& ParseLogin(int argc, char** argv, OptionTable table, kvnt::cli::LoginOptions& login)
{
    table.values.insert(table.values.end(), {{"--user", &login.user}, {"--sub", &login.subUser}, {"--home", &login.home}});
    table.flags.push_back({"--yes", &login.yes});
    ParseOptions(argc, argv, table);
    Require(login.user, argv[1], "--user");
    login.password = Password();
    return login;
}

kvnt::cli::IssueOptions ParseIssue(int argc, char** argv)
{
    kvnt::cli::IssueOptions o;
    ParseLogin(argc, argv, {{{"--draft", &o.draftFile}, {"--pdf", &o.pdfFile}}, {{"--offline", &o.offline}}}, o.login);
    Require(o.draftFile, "issue", "--draft");
    return o;
}

kvnt::cli::VoidOptions ParseVoid(int argc, char** argv)
{
    kvnt::cli::VoidOptions o;
    ParseLogin(argc, argv, {{{"--lsh", &o.kpjlLsh}, {"--reason", &o.reason}}, {}}, o.login);
    Require(o.kpjlLsh, "void", "--lsh");
    return o;
}

kvnt::cli::RedOptions ParseRed(int argc, char** argv)
{
    kvnt::cli::RedOptions o;
    ParseLogin(argc, argv, {{{"--lsh", &o.kpjlLsh}, {"--pdf", &o.pdfFile}}, {}}, o.login);
    Require(o.kpjlLsh, "red", "--lsh");
    return o;
}

kvnt::cli::LookupOptions ParseLookup(int argc, char** argv)
{
    kvnt::cli::LookupOptions o;
    ParseLogin(argc, argv, {{{"--code", &o.code}, {"--number", &o.number}}, {}}, o.login);
    Require(o.code, "lookup", "--code");
    Require(o.number, "lookup", "--number");
    return o;
}

kvnt::cli::PrintOptions ParsePrint(int argc, char** argv)
{
    kvnt::cli::PrintOptions o;
    ParseOptions(argc, argv,
                 {{{"--lsh", &o.kpjlLsh}, {"--pdf", &o.pdfFile}, {"--month", &o.month}, {"--pdf-dir", &o.pdfDir},
                   {"--user", &o.user}, {"--sub", &o.sub}, {"--home", &o.home}},
                  {}});
    if (const std::string problem = kvnt::cli::CheckPrintOptions(o); !problem.empty())
        Usage(problem);
    return o;
}

kvnt::cli::BatchOptions ParseBatch(int argc, char** argv)
{
    kvnt::cli::BatchOptions o;
    const OptionTable table{{{"--in", &o.inFile}, {"--report", &o.report}, {"--pdf-dir", &o.pdfDir},
                             {"--template", &o.templateFile}},
                            {{"--offline", &o.offline}}};
    if (std::find(argv + 2, argv + argc, std::string("--template")) != argv + argc) {
        ParseOptions(argc, argv, table);
        if (!o.inFile.empty())
            Usage("--template goes alone");
        return o;
    }
    ParseLogin(argc, argv, table, o.login);
    Require(o.inFile, "batch", "--in");
    return o;
}

kvnt::cli::ListOptions ParseList(int argc, char** argv)
{
    kvnt::cli::ListOptions o;
    ParseOptions(argc, argv,
                 {{{"--user", &o.user}, {"--sub", &o.sub}, {"--day", &o.day}, {"--month", &o.month}, {"--from", &o.from},
                   {"--to", &o.to}, {"--xlsx", &o.xlsx}, {"--csv", &o.csv}, {"--home", &o.home}},
                  {{"--monthly", &o.monthly}}});
    if (const std::string problem = kvnt::cli::CheckListOptions(o); !problem.empty())
        Usage(problem);
    return o;
}

kvnt::cli::ServeOptions ParseServe(int argc, char** argv)
{
    kvnt::cli::ServeOptions o;
    std::string listen, wait;
    ParseLogin(argc, argv, {{{"--listen", &listen}, {"--wait", &wait}}, {{"--offline", &o.offline}}}, o.login);
    if (!listen.empty() && !kvnt::cli::ParseListen(listen, o))
        Usage("--listen takes HOST:PORT, an IP address and a port (0: any free one)");
    if (!wait.empty()) {
        if (wait.size() > 4 || wait.find_first_not_of("0123456789") != std::string::npos)
            Usage("--wait takes the seconds a request may wait for its turn");
        o.waitSeconds = std::stoi(wait);
    }
    return o;
}

kvnt::cli::ReconcileOptions ParseReconcile(int argc, char** argv)
{
    kvnt::cli::ReconcileOptions o;
    ParseLogin(argc, argv, {{{"--month", &o.month}, {"--xlsx", &o.xlsx}}, {{"--fix", &o.fix}}}, o.login);
    if (!std::regex_match(o.month, std::regex("[0-9]{4}-(0[1-9]|1[0-2])")))
        Usage("reconcile needs --month yyyy-mm");
    return o;
}

kvnt::cli::CatalogueOptions ParseCatalogue(int argc, char** argv)
{
    kvnt::cli::CatalogueOptions o;
    const std::string action = argc > 2 ? argv[2] : "";
    if (action != "import" && action != "export")
        Usage("catalogue needs import or export");
    o.exporting = action == "export";
    std::string customers, items;
    ParseOptions(argc, argv, {{{"--customers", &customers}, {"--items", &items}, {"--home", &o.home}}, {}}, 3);
    if (customers.empty() == items.empty())
        Usage("catalogue needs one of --customers FILE and --items FILE");
    o.kind = customers.empty() ? kvnt::CatalogueKind::Items : kvnt::CatalogueKind::Customers;
    o.file = customers.empty() ? items : customers;
    return o;
}

// backup --to FILE / restore --from FILE, each with an optional --home DIR.
std::pair<std::string, std::string> ParseFileAndHome(int argc, char** argv, const char* fileOption)
{
    std::string file, home;
    ParseOptions(argc, argv, {{{fileOption, &file}, {"--home", &home}}, {}});
    if (file.empty())
        Usage(std::string(argv[1]) + " needs " + fileOption);
    return {file, home};
}

std::string SelfPath(const char* argv0)
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : self.string();
}

// A command that did its work but could not write all of its output says so by its status;
// any other status already says more.
int WithOutputChecked(int status)
{
    std::cout.flush();
    const bool lost =
        !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cerr || std::ferror(stderr);
    return status == kvnt::cli::Done && lost ? kvnt::cli::OutputLost : status;
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        Usage("");
    const std::string command = argv[1];
    if (command == "--version") {
        std::cout << kvnt::VersionText() << '\n';
        return 0;
    }
    if (command == "--help" || command == "-h") {
        PrintUsage(std::cout);
        return 0;
    }
    // The program file itself, not argv[0]: started through PATH or a link, argv[0] names neither
    // the program's folder nor the installed one.
    const std::string self = SelfPath(argv[0]);
    if (command == "issue")
        return kvnt::cli::RunIssue(ParseIssue(argc, argv), self);
    if (command == "upload") {
        kvnt::cli::LoginOptions login;
        return kvnt::cli::RunUpload(ParseLogin(argc, argv, {}, login), self);
    }
    if (command == "void")
        return kvnt::cli::RunVoid(ParseVoid(argc, argv), self);
    if (command == "red")
        return kvnt::cli::RunRed(ParseRed(argc, argv), self);
    if (command == "lookup")
        return kvnt::cli::RunLookup(ParseLookup(argc, argv), self);
    if (command == "batch")
        return kvnt::cli::RunBatch(ParseBatch(argc, argv), self);
    if (command == "print")
        return kvnt::cli::RunPrint(ParsePrint(argc, argv), self);
    if (command == "list")
        return kvnt::cli::RunList(ParseList(argc, argv), self);
    if (command == "serve")
        return kvnt::cli::RunServe(ParseServe(argc, argv), self);
    if (command == "reconcile")
        return kvnt::cli::RunReconcile(ParseReconcile(argc, argv), self);
    if (command == "catalogue")
        return kvnt::cli::RunCatalogue(ParseCatalogue(argc, argv), self);
    if (command == "backup") {
        const auto [file, home] = ParseFileAndHome(argc, argv, "--to");
        return kvnt::cli::RunBackup(file, home, self);
    }
    if (command == "restore") {
        const auto [file, home] = ParseFileAndHome(argc, argv, "--from");
        return kvnt::cli::RunRestore(file, home, self);
    }
    Usage("unknown command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (kvnt issue ... | head) must not end a transaction halfway: a
    // write into the closed pipe fails instead, and the exit status tells.
    std::signal(SIGPIPE, SIG_IGN);
    return WithOutputChecked(Run(argc, argv));
}
