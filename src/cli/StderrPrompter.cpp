/*
 * Implements Prompter for the command line: Say writes each message as one prefixed line on
 * stderr, a confirmation follows the confirm flag, and any request for input is refused.
 */
#include "cli/StderrPrompter.h"

#include <iostream>

namespace kvnt::cli {
namespace {

void Say(const char* kind, const std::string& text)
{
    std::cerr << kind << text << std::endl;
}

} // namespace

void StderrPrompter::ShowPlain(const std::string& text) { Say("", text); }
void StderrPrompter::ShowInfo(const std::string& text) { Say("提示：", text); }
void StderrPrompter::ShowWarning(const std::string& text) { Say("警告：", text); }
void StderrPrompter::ShowError(const std::string& text) { Say("错误：", text); }
void StderrPrompter::ShowSystemWarning(const std::string& text) { Say("警告：", text); }
void StderrPrompter::InfoLine(const std::string& text) { Say("", text); }

bool StderrPrompter::AskConfirm(const std::string& text)
{
    Say("确认：", text + (confirm_ ? " --yes" : " (没有 --yes，不继续)"));
    // The line also tells the person which answer was given: yes with --yes, otherwise no.
    return confirm_;
}

std::string StderrPrompter::AskInput(const std::string& prompt)
{
    Say("输入：", prompt + " (命令行不能输入，取消)");
    // An empty answer is returned, the case the message calls cancelled.
    return {};
}

} // namespace kvnt::cli
