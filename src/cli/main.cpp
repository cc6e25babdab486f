// kvnt: the command-line companion of the client; runs its transactions headless.
//   kvnt issue --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]
//   kvnt void --user NSRLSH [--sub FYHH] --lsh KPJL_LSH --reason TEXT [--yes] [--home DIR]
//   kvnt red --user NSRLSH [--sub FYHH] --lsh KPJL_LSH [--yes] [--pdf FILE] [--home DIR]
//   kvnt lookup --user NSRLSH [--sub FYHH] --code JD_FP_DM --number JD_FP_HM [--home DIR]
//   kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]
// The network password comes from the environment variable KVNT_PASSWORD, never from an
// argument (arguments are visible to every user of the machine).
#include "cli/AftercareCommands.h"
#include "cli/IssueCommand.h"
#include "cli/PrintCommand.h"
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
    std::cerr << "usage: kvnt issue --user NSRLSH [--sub FYHH] --draft FILE.json [--yes] [--pdf FILE] [--home DIR]\n"
                 "       kvnt void --user NSRLSH [--sub FYHH] --lsh KPJL_LSH --reason TEXT [--yes] [--home DIR]\n"
                 "       kvnt red --user NSRLSH [--sub FYHH] --lsh KPJL_LSH [--yes] [--pdf FILE] [--home DIR]\n"
                 "       kvnt lookup --user NSRLSH [--sub FYHH] --code JD_FP_DM --number JD_FP_HM [--home DIR]\n"
                 "       the password is read from KVNT_PASSWORD\n"
                 "       kvnt print --lsh KPJL_LSH --pdf FILE [--home DIR]\n"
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
        if (arg == "--yes") {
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
        auto o = Options(argc, argv, With({"--draft", "--pdf"}), {"--user", "--draft"});
        return RunIssue({Login(o), o["--draft"], o["--pdf"]}, argv[0]);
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
    Usage("unknown command " + command);
}
