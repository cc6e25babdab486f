/*
 * The upgrade window. showEvent starts the run once, through a zero-delay timer. updatedbm then
 * runs every schema step on the GUI thread and writes each reported line into the read-only memo.
 * After the run it records success, shows the error if there was one, emits finished and closes
 * itself after closeDelayMs. Lines reads the memo back, one entry per line.
 */
#include "upgrader/ui/TFupdatedbm.h"

#include "foundation/Prompter.h"
#include "upgrader/SchemaUpgrader.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kvnt {

TFupdatedbm::TFupdatedbm(SchemaUpgrader& upgrader, Prompter& prompter, int closeDelayMs,
                         QWidget* parent)
    : QWidget(parent), upgrader_(upgrader), prompter_(prompter), closeDelayMs_(closeDelayMs),
      memo_(new QPlainTextEdit(this))
{
    setObjectName("TFupdatedbm");
    setWindowTitle(QStringLiteral("本地数据库升级中"));
    resize(480, 300);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);
}

void TFupdatedbm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    // After the window has been painted, so that the memo is seen filling.
    QTimer::singleShot(0, this, &TFupdatedbm::updatedbm);
}

void TFupdatedbm::updatedbm()
{
    // Set here too, so that a direct call before the window is shown keeps showEvent from starting
    // a second run.
    started_ = true;
    const UpgradeOutcome outcome = upgrader_.Run([this](const std::string& line) { AppendLine(line); });
    succeeded_ = outcome.ok;
    if (!outcome.ok)
        prompter_.ShowError(outcome.error);
    emit finished(outcome.ok);
    QTimer::singleShot(closeDelayMs_, this, &QWidget::close);
}

void TFupdatedbm::AppendLine(const std::string& line)
{
    memo_->appendPlainText(QString::fromStdString(line));
    // The steps run on this thread: paint now rather than after the whole run.
    memo_->repaint();
}

QStringList TFupdatedbm::Lines() const
{
    const QString text = memo_->toPlainText();
    // An empty memo gives no lines rather than a single empty line.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

} // namespace kvnt
