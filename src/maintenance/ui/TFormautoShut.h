#pragma once
#include "maintenance/ShutdownSetting.h"

#include <QDialog>
#include <functional>

class QLineEdit;

namespace kvnt {

class AppConfig;
class Prompter;

// "超时自动关闭设置": the idle time after which the program closes itself. A confirmed value
// goes to the configuration and, through takeLimit, to the running hall.
class TFormautoShut : public QDialog {
    Q_OBJECT
public:
    TFormautoShut(const AppConfig& config, Prompter& prompter, std::function<void(int)> takeLimit,
                  QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextEdited(const QString& text);
    void OnStep(bool up);
    void OnOk();

    ShutdownSetting setting_;
    std::function<void(int)> takeLimit_;
    QLineEdit* edit_ = nullptr;
};

} // namespace kvnt
