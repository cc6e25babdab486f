/*
 * Builds the password-change dialog around a PasswordChange object that holds the rules. MakeEdit
 * sets up the three password edits the same way: masked, capped at PasswordChange::MaxLength,
 * given a validator and filtered by this dialog's eventFilter. OK hands the three texts to Submit
 * and moves focus to the field it names; OnOk never closes the window, so several attempts can be
 * made in one window. PasswordChange signals busy work through the busy callback set in the
 * constructor, which shows a wait cursor.
 */
#include "maintenance/ui/TFormPWDUpdate.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kvnt {
namespace {

QToolButton* PictureButton(const QString& text, QStyle::StandardPixmap icon, const char* objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// certificates_ is declared before change_ in the class, so it is already built when change_
// receives its address.
TFormPWDUpdate::TFormPWDUpdate(LoginContext& login, Prompter& prompter, const AppConfig& config, const Clock& clock,
                               const ErrorLog& log, HttpClient& client, CaFunctions& ca, PasswordKeyPort* keys,
                               QWidget* parent)
    : QDialog(parent), certificates_(ca), change_(login, prompter, config, clock, log, client, &certificates_, keys)
{
    setObjectName("TFormPWDUpdate");
    setWindowTitle(QStringLiteral("用户密码修改"));
    // Qt stacks override cursors, so each busy(true) must be followed by busy(false).
    change_.busy = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    auto* heading = new QLabel(QStringLiteral("网络密码修改"), this);
    heading->setObjectName("LabelHeading");
    heading->setStyleSheet("font-size: 16px; font-weight: bold; color: #1f4e8c;");

    editOld_ = MakeEdit("EditOldPassword");
    // Only the old-password edit loses its right-click menu; the new and confirmation edits keep
    // theirs.
    editOld_->setContextMenuPolicy(Qt::NoContextMenu);
    editNew_ = MakeEdit("EditNewPassword");
    editConfirm_ = MakeEdit("EditConfirmPassword");
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(QStringLiteral("原密码"), editOld_);
    form->addRow(QStringLiteral("新密码"), editNew_);
    form->addRow(QStringLiteral("确认密码"), editConfirm_);

    auto* note = new QPlainTextEdit(this);
    note->setObjectName("MemoNote");
    note->setReadOnly(true);
    note->setPlainText(QStringLiteral("说明：密码只能由大小写字母和数字组成；新密码和确认密码必须相同。"));
    note->setFixedHeight(56);

    QToolButton* ok = PictureButton(QStringLiteral("确定"), QStyle::SP_DialogApplyButton, "ImageOk", this);
    QToolButton* cancel = PictureButton(QStringLiteral("取消"), QStyle::SP_DialogCancelButton, "ImageCancel", this);
    connect(ok, &QToolButton::clicked, this, &TFormPWDUpdate::OnOk);
    connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);
    setFixedWidth(340);
}

QLineEdit* TFormPWDUpdate::MakeEdit(const char* objectName)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet("lineedit-password-character: 42;");  // "*"
    edit->setMaxLength(PasswordChange::MaxLength);
    // Typed characters are filtered with a beep below; the validator keeps pasted text clean too.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-z]*"), edit));
    // Each edit passes its events through eventFilter before it handles them itself.
    edit->installEventFilter(this);
    return edit;
}

bool TFormPWDUpdate::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed only on the three edits, so watched is always one of them and is not
    // checked.
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Printable keys that AcceptsChar refuses are dropped with a beep. Backspace, arrows and
        // other keys with no printable text pass through. toUcs4 takes the first whole code point,
        // so a surrogate pair is judged as one character.
        if (!text.isEmpty() && text.at(0).isPrint() && !PasswordChange::AcceptsChar(text.toUcs4().value(0))) {
            QApplication::beep();
            // Returning true consumes the key, so the edit never inserts it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormPWDUpdate::OnOk()
{
    // The texts go in the order old, new, confirmation. The result names the field that should
    // take focus.
    const PasswordField focus = change_.Submit(
        {editOld_->text().toStdString(), editNew_->text().toStdString(), editConfirm_->text().toStdString()});
    switch (focus) {
    case PasswordField::Old:
        editOld_->setFocus();
        break;
    case PasswordField::New:
        editNew_->setFocus();
        break;
    case PasswordField::Confirmation:
        editConfirm_->setFocus();
        break;
    // With None, focus stays where it is.
    case PasswordField::None:
        break;
    }
}

} // namespace kvnt
