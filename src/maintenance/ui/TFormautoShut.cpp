/*
 * Builds the idle-shutdown dialog: a seconds edit with up and down arrow buttons and an OK button,
 * around a ShutdownSetting that checks and keeps the value. Key presses are filtered to digits and
 * blanks, and each user edit goes to CheckTyped. The arrows replace the text with
 * ShutdownSetting::Step. OK passes the text to Confirm and shows the text again afterwards; only
 * when a number comes back is it handed to takeLimit_ and the dialog accepted.
 */
#include "maintenance/ui/TFormautoShut.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kvnt {

TFormautoShut::TFormautoShut(const AppConfig& config, Prompter& prompter, std::function<void(int)> takeLimit,
                             QWidget* parent)
    : QDialog(parent), setting_(config, prompter), takeLimit_(std::move(takeLimit))
{
    setObjectName("TFormautoShut");
    setWindowTitle(QStringLiteral("超时自动关闭设置"));

    auto* note = new QPlainTextEdit(this);
    note->setObjectName("MemoNote");
    note->setReadOnly(true);
    note->setPlainText(QStringLiteral("为了保证数据安全，在设定的时间内没有键盘或鼠标操作时，系统将自动关闭。"
                                      "未设置时默认为两分钟（120秒）。"));
    note->setFixedHeight(64);

    // The 120 here is replaced at the end of the constructor by setting_.OpenValue().
    edit_ = new QLineEdit(QStringLiteral("120"), this);
    edit_->setObjectName("EditLimit");
    edit_->setMaxLength(4);
    edit_->setToolTip(QStringLiteral("最大值为3600"));
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textEdited, this, &TFormautoShut::OnTextEdited);

    auto* up = new QToolButton(this);
    up->setObjectName("ButtonUp");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName("ButtonDown");
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up, down}) {
        button->setFixedSize(18, 12);
        // With auto-repeat, holding an arrow emits clicked again and again, so the value keeps
        // stepping.
        button->setAutoRepeat(true);
    }
    connect(up, &QToolButton::clicked, this, [this] { OnStep(true); });
    connect(down, &QToolButton::clicked, this, [this] { OnStep(false); });

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName("ButtonOk");
    // As the default button, OK is pressed by Enter in the edit.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TFormautoShut::OnOk);

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(up);
    arrows->addWidget(down);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("关闭时限(秒)"), this));
    row->addWidget(edit_);
    row->addLayout(arrows);
    row->addStretch();
    row->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(row);
    setFixedWidth(360);

    // setText does not emit textEdited, so the opening value skips CheckTyped.
    edit_->setText(QString::fromStdString(setting_.OpenValue()));
}

// Digits, backspace and blanks only; editing keys pass.
bool TFormautoShut::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // A printable key that is neither a digit nor a blank is swallowed without a beep; keys
        // with no printable text, such as backspace, pass through.
        if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit() && text.at(0) != ' ')
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormautoShut::OnTextEdited(const QString& text)
{
    // When CheckTyped rejects the text, the edit is emptied and takes focus again.
    if (setting_.CheckTyped(text.toStdString()))
        return;
    edit_->clear();
    edit_->setFocus();
}

void TFormautoShut::OnStep(bool up)
{
    edit_->setText(QString::fromStdString(ShutdownSetting::Step(edit_->text().toStdString(), up)));
}

void TFormautoShut::OnOk()
{
    std::string text = edit_->text().toStdString();
    // The text is written back whether or not a limit came out; only a limit leads on.
    const std::optional<int> limit = setting_.Confirm(text);
    edit_->setText(QString::fromStdString(text));
    if (!limit)
        return;
    // The limit reaches the caller before the dialog closes.
    takeLimit_(*limit);
    accept();
}

} // namespace kvnt
