// kvnt: the command-line companion of the client; runs its transactions headless.
//   kvnt issue --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]
//   kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]
// The network password comes from the environment variable KVNT_PASSWORD, never from an
// argument (arguments are visible to every user of the machine).
#include "cli/IssueCommand.h"
#include "cli/PrintCommand.h"
#include "foundation/ProgramDir.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

[[noreturn]] void Usage(const std::string& problem)
{
    if (!problem.empty())
        std::cerr << "kvnt: " << problem << "\n";
    std::cerr << "usage: kvnt issue --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]\n"
                 "       the password is read from KVNT_PASSWORD\n"
                 "       kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]\n"
                 "       kvnt --version\n";
    std::exit(2);
}

kvnt::cli::IssueOptions ParseIssue(int argc, char** argv)
{
    kvnt::cli::IssueOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--yes") {
            o.yes = true;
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
    const char* password = std::getenv("KVNT_PASSWORD");
    if (!password || !*password)
        Usage("set the password in KVNT_PASSWORD");
    o.password = password;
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
    if (command == "print")
        return kvnt::cli::RunPrint(ParsePrint(argc, argv), argv[0]);
    Usage("unknown command " + command);
}
