#include "foundation/ui/QtPrompter.h"

#include "foundation/AppTitle.h"
#include "foundation/ui/TForminfoshow.h"
#include "foundation/ui/TInputForm.h"

#include <QPushButton>

namespace kvnt {

QtPrompter::QtPrompter() = default;
QtPrompter::~QtPrompter() = default;

bool QtPrompter::ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                         bool withCancel)
{
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    // Modality first: QMessageBox resets its window flags when the modality is set.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (withCancel)
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

void QtPrompter::ShowPlain(const std::string& text)
{
    ShowBox(QMessageBox::NoIcon, PromptCaption, text);
}

void QtPrompter::ShowInfo(const std::string& text)
{
    ShowBox(QMessageBox::Information, PromptCaption, text);
}

void QtPrompter::ShowWarning(const std::string& text)
{
    ShowBox(QMessageBox::Warning, PromptCaption, text);
}

void QtPrompter::ShowError(const std::string& text)
{
    ShowBox(QMessageBox::Critical, PromptCaption, text);
}

void QtPrompter::ShowSystemWarning(const std::string& text)
{
    ShowBox(QMessageBox::Warning, LongAppTitle, text);
}

bool QtPrompter::AskConfirm(const std::string& text)
{
    return ShowBox(QMessageBox::Question, PromptCaption, text, true);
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
    if (!infoWindow_)
        infoWindow_ = std::make_unique<TForminfoshow>();
    return *infoWindow_;
}

} // namespace kvnt
