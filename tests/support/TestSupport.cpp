#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kvnt::test {

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    dir_ = pattern + "/";
    setenv("KVNT_HOME", dir_.c_str(), 1);
}

TempHome::~TempHome()
{
    unsetenv("KVNT_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool RecordingPrompter::AskConfirm(const std::string& text)
{
    messages.push_back("confirm:" + text);
    if (confirmAnswers.empty())
        return true;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

std::string RecordingPrompter::AskInput(const std::string& prompt)
{
    messages.push_back("input:" + prompt);
    if (inputAnswers.empty())
        return {};
    std::string answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kvnt::test
