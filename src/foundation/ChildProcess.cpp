/*
 * Starts programs by path in three ways: as a child to be reaped later, detached through a double
 * fork so that it outlives the caller, or run to the end with its standard output collected. The
 * argument and environment arrays are built first, so nothing is allocated between fork and exec.
 * A pid from Start stays a zombie after it ends until Ended or Wait reaps it.
 */
#include "foundation/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvnt::child {
namespace {

// argv and envp made before any fork: nothing is allocated in the child.
struct Arguments {
    // argv and envp point into texts, so every string is pushed before the first pointer is taken,
    // and texts must not grow afterwards.
    Arguments(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& changes)
    {
        texts.push_back(program);
        texts.insert(texts.end(), args.begin(), args.end());
        const std::size_t argc = texts.size();
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& change : changes)
                replaced = replaced || change.first == name;
            // An inherited variable named in the changes is dropped and the changed value
            // appended: LANG=C with a change of LANG to zh_CN.GBK leaves only the latter.
            if (!replaced)
                texts.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            texts.push_back(name + "=" + value);
        // The first argc texts (the program, then args) make argv, closed by a null; the remaining
        // ones make envp.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            (i < argc ? argv : envp).push_back(texts[i].data());
            if (i + 1 == argc)
                argv.push_back(nullptr);
        }
        envp.push_back(nullptr);
    }

    std::vector<std::string> texts;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

int StatusOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

pid_t Start(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& env)
{
    Arguments a(program, args, env);
    pid_t pid = -1;
    // glibc reports a failed exec as the result here.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, a.argv.data(), a.envp.data()) != 0)
        return -1;
    return pid;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& env)
{
    Arguments a(program, args, env);
    int report[2];
    // The exec reports failure through this pipe; close-on-exec shuts the write end by itself when
    // the exec succeeds.
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t first = fork();
    if (first == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        const pid_t second = fork();
        if (second != 0)
            _exit(second < 0 ? 1 : 0);
        execve(program.c_str(), a.argv.data(), a.envp.data());
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    // Our write end must be closed, or the read below would never see end of file.
    close(report[1]);
    int status = 0;
    const bool forked = first > 0 && waitpid(first, &status, 0) == first && StatusOf(status) == 0;
    // The pipe closes without a word when the exec succeeded.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return forked && got == 0;
}

std::optional<int> Ended(pid_t pid)
{
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == 0)
        return std::nullopt;
    return done == pid ? StatusOf(status) : -1;
}

int Wait(pid_t pid)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done == pid ? StatusOf(status) : -1;
}

int Run(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& env,
        std::string* output)
{
    Arguments a(program, args, env);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, a.argv.data(), a.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // All output is read before waiting, so a child that fills the pipe is never stuck; a failed
    // spawn reads end of file at once.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (started != 0)
        return -1;
    if (output)
        *output = text;
    return Wait(pid);
}

} // namespace kvnt::child
