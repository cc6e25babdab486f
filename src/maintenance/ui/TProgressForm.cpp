#include "maintenance/ui/TProgressForm.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QVBoxLayout>

#include <climits>

namespace kvnt {

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent), bar_(new QProgressBar(this))
{
    setObjectName("TProgressForm");
    setWindowTitle(QString::fromUtf8(Caption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    bar_->setObjectName("ProgressBar1");
    bar_->setRange(0, 0);
    bar_->setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 18, 16, 18);
    layout->addWidget(bar_);
    setFixedSize(sizeHint());
}

void TProgressForm::Begin()
{
    unit_ = 1;
    bar_->setRange(0, 0);  // moving until the size is known
    bar_->setValue(0);
    show();
    Paint();
}

void TProgressForm::Advance(std::int64_t expected, std::int64_t received)
{
    if (expected <= 0)
        return;
    while (expected / unit_ > INT_MAX)
        unit_ *= 1024;
    const int maximum = static_cast<int>(expected / unit_);
    const int value = static_cast<int>(std::min(received, expected) / unit_);
    if (bar_->maximum() == maximum && bar_->value() == value)
        return;
    bar_->setRange(0, maximum);
    bar_->setValue(value);
    Paint();
}

void TProgressForm::End()
{
    bar_->setValue(bar_->maximum());
    Paint();
    close();
}

// The download blocks the thread: the window paints now. Input stays queued, and the hall
// starts its timers only after the update check, so nothing else runs in between.
void TProgressForm::Paint()
{
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kvnt
