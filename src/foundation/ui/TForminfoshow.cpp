/*
 * Builds a read-only log window that appears whenever a line is added and hides itself after a run
 * of idle one-second ticks. InfoLine shows the window, resets the count and restarts the timer;
 * HideTick counts the ticks, then stops the timer and hides once the count passes HideAfterTicks.
 * A context menu on the text offers clearing it.
 */
#include "foundation/ui/TForminfoshow.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kvnt {

TForminfoshow::TForminfoshow(QWidget* parent)
    : QWidget(parent, Qt::Window), memo_(new QPlainTextEdit(this)),
      clearAction_(new QAction(QStringLiteral("清空信息"), this))
{
    setObjectName("TForminfoshow");
    setWindowTitle(QStringLiteral("网络通讯信息提示"));
    // A hidden helper window must never end the program when it is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(460, 220);

    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A custom menu, so right-click offers only the clear action instead of the edit's own menu.
    memo_->setContextMenuPolicy(Qt::CustomContextMenu);
    clearAction_->setObjectName("ActionClear");
    connect(clearAction_, &QAction::triggered, memo_, &QPlainTextEdit::clear);
    connect(memo_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(clearAction_);
        menu.exec(memo_->mapToGlobal(at));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);

    hideTimer_.setInterval(1000);
    connect(&hideTimer_, &QTimer::timeout, this, &TForminfoshow::HideTick);
}

void TForminfoshow::InfoLine(const QString& text)
{
    show();
    hideCount_ = 0;
    // start() on a running timer restarts it, so a full second begins again from this line.
    hideTimer_.start();
    memo_->appendPlainText(text);
}

void TForminfoshow::HideTick()
{
    // Ticks raise the count 0 to 6; the seventh tick sees 6 > 5 and hides, about seven seconds
    // after the last line.
    if (hideCount_ > HideAfterTicks) {
        hideTimer_.stop();
        hide();
        return;
    }
    ++hideCount_;
}

QStringList TForminfoshow::Lines() const
{
    const QString text = memo_->toPlainText();
    // An empty log gives no lines rather than one empty string.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

} // namespace kvnt
