#pragma once
#include "foundation/ProgramSecrets.h"
#include "maintenance/NetworkSettings.h"

#include <QDialog>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvnt {

// "网络设置": the server the client talks to, the server list, the proxy and the connection
// test. Every rule lies in NetworkSettings; the window maps widgets to it.
class TFormNetSet : public QDialog {
    Q_OBJECT
public:
    // The proxy password goes to the program's secrets (ProgramSecrets) unless a store is given.
    TFormNetSet(LocalStore& store, const AppConfig& config, LoginContext& login, Prompter& prompter,
                QWidget* parent = nullptr, SecretStore* secrets = nullptr);

    // Opens the window modally, as the login and main windows do.
    static void Run(LocalStore& store, const AppConfig& config, LoginContext& login, Prompter& prompter,
                    QWidget* parent);

private:
    void BuildWidgets();
    QWidget* BuildServerGroup();
    QWidget* BuildProxyGroup();
    QLayout* BuildButtons();
    void ConnectWidgets();
    void ShowSettings();
    void ShowState();
    ProxyDraft DraftFromWidgets() const;

    void OnServerChosen(const QString& name);
    void OnProxyChanged();
    void OnLookEdit();
    void OnServerMenu(const QPoint& at);
    void OnDelete();
    void OnTest();
    void OnOk();

    std::unique_ptr<ProgramSecrets> ownSecrets_;  // before settings_, which keeps a reference
    NetworkSettings settings_;

    QComboBox* comboServer_ = nullptr;
    QPushButton* buttonLookEdit_ = nullptr;
    QCheckBox* checkTls_ = nullptr;
    QButtonGroup* proxyChoice_ = nullptr;
    QLineEdit* editProxyHost_ = nullptr;
    QLineEdit* editProxyPort_ = nullptr;
    QLineEdit* editProxyUser_ = nullptr;
    QLineEdit* editProxyPassword_ = nullptr;
    QLabel* labelPasswordNote_ = nullptr;
    QPushButton* buttonTest_ = nullptr;
    QPushButton* buttonOk_ = nullptr;
    QPushButton* buttonCancel_ = nullptr;
    QAction* actionDelete_ = nullptr;
};

} // namespace kvnt
