#include "foundation/ProgramDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

std::string WithSlash(const fs::path& dir)
{
    std::string s = dir.string();
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

std::string HomeDir()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

// An absolute folder, so that a later change of the working folder cannot move the data.
fs::path Absolute(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs.lexically_normal();
}

} // namespace

std::string ResolveProgramDir(const std::string& executablePath)
{
    fs::path dir;
    const char* home = std::getenv("KVNT_HOME");
    if (home && *home) {
        dir = Absolute(home);
    } else {
        fs::path exeDir = executablePath.empty() ? fs::path() : Absolute(executablePath).parent_path();
        if (!exeDir.empty() && ::access(exeDir.c_str(), W_OK) == 0)
            dir = exeDir;
        else
            dir = fs::path(HomeDir()) / ".local" / "share" / "kvnt";
    }
    // A folder that cannot be made shows up at the first file opened in it, with that file's message.
    std::error_code ec;
    fs::create_directories(dir, ec);
    return WithSlash(dir);
}

std::string ExecutableFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("./") : WithSlash(self.parent_path());
}

} // namespace kvnt
