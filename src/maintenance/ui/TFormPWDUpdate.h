#pragma once
#include "maintenance/PasswordChange.h"
#include "server/CaCertificateReader.h"

#include <QDialog>

class QLineEdit;

namespace kvnt {

class AppConfig;
class CaFunctions;
class Clock;
class ErrorLog;
class HttpClient;
class Prompter;
struct LoginContext;

// "用户密码修改": the change of the network password. The rules lie in PasswordChange; the
// window stays open after a change, the cancel picture closes it.
class TFormPWDUpdate : public QDialog {
    Q_OBJECT
public:
    TFormPWDUpdate(LoginContext& login, Prompter& prompter, const AppConfig& config, const Clock& clock,
                   const ErrorLog& log, HttpClient& client, CaFunctions& ca, PasswordKeyPort* keys,
                   QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* MakeEdit(const char* objectName);
    void OnOk();

    CaCertificateReader certificates_;
    PasswordChange change_;
    QLineEdit* editOld_ = nullptr;
    QLineEdit* editNew_ = nullptr;
    QLineEdit* editConfirm_ = nullptr;
};

} // namespace kvnt
