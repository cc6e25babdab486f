#pragma once
#include "maintenance/DownloadProgress.h"

#include <QDialog>

class QProgressBar;

namespace kvnt {

// The window of a program download: a single bar from 0 to the expected size that follows the
// bytes received, full at the end, and then the window closes.
class TProgressForm : public QDialog, public DownloadProgress {
    Q_OBJECT
public:
    static constexpr const char* Caption = "正在下载升级程序，请稍等...";

    explicit TProgressForm(QWidget* parent = nullptr);

    void Begin() override;
    void Advance(std::int64_t expected, std::int64_t received) override;
    void End() override;

private:
    void Paint();

    QProgressBar* bar_;
    std::int64_t unit_ = 1;  // bytes per step of the bar, which counts in int
};

} // namespace kvnt
