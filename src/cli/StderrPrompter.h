#pragma once
#include "foundation/Prompter.h"

namespace kvnt::cli {

// The command line's way to the person: every message a line on stderr; a confirmation is
// answered yes only when the command was given --yes; nothing can be typed in.
class StderrPrompter final : public Prompter {
public:
    explicit StderrPrompter(bool confirm) : confirm_(confirm) {}
    void ShowPlain(const std::string& text) override;
    void ShowInfo(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowSystemWarning(const std::string& text) override;
    bool AskConfirm(const std::string& text) override;
    std::string AskInput(const std::string& prompt) override;
    void InfoLine(const std::string& text) override;

private:
    bool confirm_;
};

} // namespace kvnt::cli
