/*
 * Builds a modal, always-on-top dialog with one masked line edit and OK/Cancel buttons, and a
 * static Ask that runs it and returns the typed text. OK is the default button, so Enter accepts,
 * and the button box's accepted and rejected signals close the dialog with the matching result.
 */
#include "foundation/ui/TInputForm.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {

TInputForm::TInputForm(QWidget* parent) : QDialog(parent), edit_(new QLineEdit(this))
{
    setObjectName("TInputForm");
    setWindowTitle(QStringLiteral("录入标题"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);

    edit_->setObjectName("Edit1");
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet("lineedit-password-character: 42;");  // "*" as the masking character
    edit_->setMinimumWidth(240);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setObjectName("ButtonOK");
    cancel->setObjectName("ButtonCancel");
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
}

QString TInputForm::Text() const
{
    return edit_->text();
}

std::string TInputForm::Ask(const std::string& prompt)
{
    // A local dialog: it and its edit are destroyed when Ask returns.
    TInputForm form;
    const QString caption = QString::fromStdString(prompt);
    // A blank or whitespace-only prompt keeps the default caption.
    if (!caption.trimmed().isEmpty())
        form.setWindowTitle(caption);
    // Cancel, Escape or closing the window give the same empty result as an empty entry.
    if (form.exec() != QDialog::Accepted)
        return {};
    // toStdString hands the text back as UTF-8.
    return form.Text().toStdString();
}

} // namespace kvnt
