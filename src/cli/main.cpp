// kvnt: the command-line companion of the client; runs its transactions headless.
//   kvnt issue [--offline] --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]
//   kvnt upload --user NSRLSH [--sub FYHH] [--home DIR]
//   kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]
//   kvnt list --user U [--sub F] (--day D | --month M | --from D --to D) [--monthly] [--xlsx FILE] [--csv FILE] [--home DIR]
//   kvnt backup --to FILE [--home DIR]
//   kvnt restore --from FILE [--home DIR]
// The network password comes from the environment variable KVNT_PASSWORD, never from an
// argument (arguments are visible to every user of the machine).
#include "cli/BackupCommand.h"
#include "cli/IssueCommand.h"
#include "cli/ListCommand.h"
#include "cli/PrintCommand.h"
#include "cli/UploadCommand.h"
#include "foundation/ProgramDir.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

[[noreturn]] void Usage(const std::string& problem)
{
    if (!problem.empty())
        std::cerr << "kvnt: " << problem << "\n";
    std::cerr << "usage: kvnt issue [--offline] --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE]"
                 " [--home DIR]\n"
                 "       kvnt upload --user NSRLSH [--sub FYHH] [--home DIR]\n"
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

std::string Password()
{
    const char* password = std::getenv("KVNT_PASSWORD");
    if (!password || !*password)
        Usage("set the password in KVNT_PASSWORD");
    return password;
}

kvnt::cli::IssueOptions ParseIssue(int argc, char** argv)
{
    kvnt::cli::IssueOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--yes" || arg == "--offline") {
            (arg == "--yes" ? o.yes : o.offline) = true;
            continue;
        }
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--user")
            o.user = value;
        else if (arg == "--sub")
            o.subUser = value;
        else if (arg == "--draft")
            o.draftFile = value;
        else if (arg == "--home")
            o.home = value;
        else if (arg == "--pdf")
            o.pdfFile = value;
        else
            Usage("unknown option " + arg);
    }
    if (o.user.empty() || o.draftFile.empty())
        Usage("issue needs --user and --draft");
    o.password = Password();
    return o;
}

kvnt::cli::UploadOptions ParseUpload(int argc, char** argv)
{
    kvnt::cli::UploadOptions o;
    const std::pair<const char*, std::string*> values[] = {{"--user", &o.user}, {"--sub", &o.subUser},
                                                           {"--home", &o.home}};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* target = nullptr;
        for (const auto& [name, field] : values)
            if (arg == name)
                target = field;
        if (!target)
            Usage("unknown option " + arg);
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        *target = argv[++i];
    }
    if (o.user.empty())
        Usage("upload needs --user");
    o.password = Password();
    return o;
}

kvnt::cli::PrintOptions ParsePrint(int argc, char** argv)
{
    kvnt::cli::PrintOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--lsh")
            o.kpjlLsh = value;
        else if (arg == "--pdf")
            o.pdfFile = value;
        else if (arg == "--home")
            o.home = value;
        else
            Usage("unknown option " + arg);
    }
    if (o.kpjlLsh.empty() || o.pdfFile.empty())
        Usage("print needs --lsh and --pdf");
    return o;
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
    if (command == "issue")
        return kvnt::cli::RunIssue(ParseIssue(argc, argv), argv[0]);
    if (command == "upload")
        return kvnt::cli::RunUpload(ParseUpload(argc, argv), argv[0]);
    if (command == "print")
        return kvnt::cli::RunPrint(ParsePrint(argc, argv), argv[0]);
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
