/*
 * Shows the program's messages as Qt message boxes and the masked input dialog. A prompter owns at
 * most one long-titled sibling, made on demand and reaching the owner's single information window
 * through owner_, so lines sent through either land in the same window. Every Show and AskConfirm
 * call goes through ShowBox, which fixes line breaks, buttons, modality and stacking.
 */
#include "foundation/ui/QtPrompter.h"

#include "foundation/AppTitle.h"
#include "foundation/ui/TForminfoshow.h"
#include "foundation/ui/TInputForm.h"

#include <QPushButton>

namespace kvnt {

// The top prompter is its own owner, which ends the InfoWindow forwarding.
QtPrompter::QtPrompter() : caption_(PromptCaption), owner_(this) {}

QtPrompter::QtPrompter(std::string caption, QtPrompter& owner) : caption_(std::move(caption)), owner_(&owner) {}

QtPrompter::~QtPrompter() = default;

Prompter& QtPrompter::LongTitled()
{
    // Asked of the sibling too, this goes to the owner, so every call returns the same sibling and
    // none is nested inside another.
    if (!owner_->longTitled_)
        owner_->longTitled_.reset(new QtPrompter(LongAppTitle, *owner_));
    return *owner_->longTitled_;
}

bool QtPrompter::ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                         bool withCancel)
{
    // A lone CR breaks the line, as the texts were written for.
    QString shown = QString::fromStdString(text);
    // CRLF first, so it becomes one newline: "a\r\nb" gives "a\nb", not "a\n\nb".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, QString::fromStdString(caption), shown,
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    // Modality first: QMessageBox resets its window flags when the modality is set.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (withCancel)
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Ok);
    // exec() blocks in a nested event loop until the box is dismissed; only the Ok button gives
    // true.
    return box.exec() == QMessageBox::Ok;
}

void QtPrompter::ShowPlain(const std::string& text)
{
    ShowBox(QMessageBox::NoIcon, caption_, text);
}

void QtPrompter::ShowInfo(const std::string& text)
{
    ShowBox(QMessageBox::Information, caption_, text);
}

void QtPrompter::ShowWarning(const std::string& text)
{
    ShowBox(QMessageBox::Warning, caption_, text);
}

void QtPrompter::ShowError(const std::string& text)
{
    ShowBox(QMessageBox::Critical, caption_, text);
}

void QtPrompter::ShowSystemWarning(const std::string& text)
{
    // Always the long title, whatever this prompter's own caption.
    ShowBox(QMessageBox::Warning, LongAppTitle, text);
}

bool QtPrompter::AskConfirm(const std::string& text)
{
    return ShowBox(QMessageBox::Question, caption_, text, true);
}

std::string QtPrompter::AskInput(const std::string& prompt)
{
    return TInputForm::Ask(prompt);
}

void QtPrompter::InfoLine(const std::string& text)
{
    InfoWindow().InfoLine(QString::fromStdString(text));
}

TForminfoshow& QtPrompter::InfoWindow()
{
    // A long-titled sibling never makes a window of its own.
    if (owner_ != this)
        return owner_->InfoWindow();
    // Made on first use, so a run that never logs a line never builds the window.
    if (!infoWindow_)
        infoWindow_ = std::make_unique<TForminfoshow>();
    return *infoWindow_;
}

} // namespace kvnt
