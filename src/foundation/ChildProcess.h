#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvnt {

// Variables set (or replaced) for a started program; the rest of the environment is inherited.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// Programs started by the programs: Vemra hands over to Escalate, Escalate runs KVNTdbm and Vemra.
namespace child {

// Starts a child of ours; -1 when the program cannot be started at all.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& env = {});
// Starts the program in a session of its own and not as our child, so that it outlives us and
// never waits as our zombie. False when it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const EnvironmentChanges& env = {});

// The exit status once the child has ended (-1 when a signal ended it); none while it runs.
std::optional<int> Ended(pid_t pid);
// Waits for the end; -1 when a signal ended it.
int Wait(pid_t pid);
// Runs to the end and returns the status and what it wrote on stdout; -1 when it cannot be
// started or ends by a signal.
int Run(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& env,
        std::string* output = nullptr);

} // namespace child
} // namespace kvnt
