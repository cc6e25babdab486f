#pragma once
#include "foundation/Prompter.h"

#include <string>

namespace kvnt::cli {

// The local API's way to the person: every message goes on to the console (the server's log),
// and the last complaint of a request is kept for its answer: a warning, or an information
// line reporting a failure ("★操作失败…", "■…"). A request is its own confirmation: every
// question is answered yes, and nothing can be typed in.
class ApiMessages final : public Prompter {
public:
    explicit ApiMessages(Prompter& console) : console_(console) {}
    void ShowPlain(const std::string& text) override { console_.ShowPlain(text); }
    void ShowInfo(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowSystemWarning(const std::string& text) override;
    bool AskConfirm(const std::string&) override { return true; }
    std::string AskInput(const std::string& prompt) override { return console_.AskInput(prompt); }
    void InfoLine(const std::string& text) override;

    // The last complaint since the last Take; none is kept from then on.
    std::string Take();

private:
    void Keep(const std::string& text);
    Prompter& console_;
    std::string last_;
};

} // namespace kvnt::cli
