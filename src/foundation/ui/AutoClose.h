#pragma once
#include <QObject>

class QApplication;

namespace kvnt {

// For tests and scripts: with KVNT_AUTOCLOSE_MS set, every window and box closes by itself
// that many milliseconds after it is shown, so that a program started unattended ends. Each
// window closed so is written to stderr as "KVNT_AUTOCLOSE_MS: title" (message boxes: "title：text").
class AutoClose : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Variable = "KVNT_AUTOCLOSE_MS";

    // The delay, or -1 when the variable is unset or not a number.
    static int DelayFromEnvironment();
    // Installs the closer on the application when the variable is set.
    static void InstallFromEnvironment(QApplication& app);

    explicit AutoClose(int delayMs, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void Report(const QWidget& window);

    int delayMs_;
};

} // namespace kvnt
