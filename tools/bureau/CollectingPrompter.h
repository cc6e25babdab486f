#pragma once
#include "foundation/Prompter.h"

#include <string>

namespace kvnt::bureau {

// The packet writer reports a refused value to a person; on the server the last message
// becomes the refusal text instead.
class CollectingPrompter final : public Prompter {
public:
    void ShowPlain(const std::string& text) override { last = text; }
    void ShowInfo(const std::string& text) override { last = text; }
    void ShowWarning(const std::string& text) override { last = text; }
    void ShowError(const std::string& text) override { last = text; }
    void ShowSystemWarning(const std::string& text) override { last = text; }
    bool AskConfirm(const std::string&) override { return false; }
    std::string AskInput(const std::string&) override { return {}; }
    void InfoLine(const std::string& text) override { last = text; }

    std::string last;
};

} // namespace kvnt::bureau
