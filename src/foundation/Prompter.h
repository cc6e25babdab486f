#pragma once
#include <string>

namespace kvnt {

// How core reaches the person: message boxes, the masked input box and the
// information window. Windows, the command line and tests each supply one.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void ShowPlain(const std::string& text) = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    virtual void ShowWarning(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // Captioned with the long title instead of "提示".
    virtual void ShowSystemWarning(const std::string& text) = 0;
    virtual bool AskConfirm(const std::string& text) = 0;
    // Masked input; a non-blank prompt replaces the caption. Empty when cancelled.
    virtual std::string AskInput(const std::string& prompt) = 0;
    virtual void InfoLine(const std::string& text) = 0;
    // The same person's boxes captioned with the long title, for the windows whose every box
    // carries it. Prompters without captions answer themselves.
    virtual Prompter& LongTitled() { return *this; }
};

// The answer of a function this installation does not offer.
void ShowNotOpened(Prompter& prompter);

} // namespace kvnt
