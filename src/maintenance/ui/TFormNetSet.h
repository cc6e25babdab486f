#pragma once
#include "maintenance/NetworkSettings.h"

#include <QDialog>

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kvnt {

class SecretStore;

// "网络设置": the server the client talks to, the server list, the proxy and the connection
// test. Every rule lies in NetworkSettings; the window maps widgets to it.
class TFormNetSet : public QDialog {
    Q_OBJECT
public:
    // The proxy password goes to the process-wide ProxySecrets() unless a store is given.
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

    NetworkSettings settings_;

    QComboBox* comboServer_ = nullptr;
    QPushButton* buttonLookEdit_ = nullptr;
    QButtonGroup* proxyChoice_ = nullptr;
    QLineEdit* editProxyHost_ = nullptr;
    QLineEdit* editProxyPort_ = nullptr;
    QLineEdit* editProxyUser_ = nullptr;
    QLineEdit* editProxyPassword_ = nullptr;
    QPushButton* buttonTest_ = nullptr;
    QPushButton* buttonOk_ = nullptr;
    QPushButton* buttonCancel_ = nullptr;
    QAction* actionDelete_ = nullptr;
};

} // namespace kvnt
