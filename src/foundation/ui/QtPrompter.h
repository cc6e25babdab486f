#pragma once
#include "foundation/Prompter.h"

#include <QMessageBox>
#include <memory>
#include <string>

namespace kvnt {

class TForminfoshow;

// The message boxes of the windows: top-most, application-modal, captioned "提示"
// (system warnings: the long title), buttons "确定"/"取消".
class QtPrompter final : public Prompter {
public:
    QtPrompter();
    ~QtPrompter() override;

    void ShowPlain(const std::string& text) override;
    void ShowInfo(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowSystemWarning(const std::string& text) override;
    bool AskConfirm(const std::string& text) override;
    std::string AskInput(const std::string& prompt) override;
    void InfoLine(const std::string& text) override;
    Prompter& LongTitled() override;

    // The one information window, created on first use.
    TForminfoshow& InfoWindow();

    // One box as every message of the program shows it; true when OK was pressed.
    static bool ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                        bool withCancel = false);

private:
    QtPrompter(std::string caption, QtPrompter& owner);

    std::string caption_;
    QtPrompter* owner_;  // keeps the one information window
    std::unique_ptr<TForminfoshow> infoWindow_;
    std::unique_ptr<QtPrompter> longTitled_;
};

} // namespace kvnt
