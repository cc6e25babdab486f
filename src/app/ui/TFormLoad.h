#pragma once
#include <QWidget>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kvnt {

class LoginController;
class Prompter;
enum class LoginField;
enum class LoginKind;
enum class WorkMode;

// The login window: who works (single user, sub-user, tax officer) and how (online or
// with the tax key). Every rule lies in LoginController; the window maps widgets to it.
class TFormLoad : public QWidget {
    Q_OBJECT
public:
    TFormLoad(LoginController& controller, Prompter& prompter, QWidget* parent = nullptr);

signals:
    // The login record is filled; the session (the hall, or the upload window) may start.
    void loggedIn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWidgets();
    QWidget* BuildBanner();
    QWidget* BuildChoices();
    QWidget* BuildFields();
    QWidget* BuildButtons();
    void ConnectWidgets();
    void RestoreChoices();

    void OnModeChosen(WorkMode mode);
    void OnKindChosen(LoginKind kind);
    void OnUserTextChanged(const QString& text);
    void OnLeaveUserBox();
    void OnLeaveSubUserBox();
    void OnLogin();
    void OnBackup();
    void Focus(LoginField field);
    void FillUsers(LoginKind kind);
    void FillSubUsers(const QString& userName);

    LoginController& controller_;
    Prompter& prompter_;

    QRadioButton* radioOnline_ = nullptr;
    QRadioButton* radioOffline_ = nullptr;
    QRadioButton* radioSingle_ = nullptr;
    QRadioButton* radioSub_ = nullptr;
    QRadioButton* radioOfficer_ = nullptr;
    QFormLayout* fields_ = nullptr;
    QLabel* labelUser_ = nullptr;
    QComboBox* comboUser_ = nullptr;
    QComboBox* comboSubUser_ = nullptr;
    QLineEdit* editPassword_ = nullptr;
    QComboBox* comboCa_ = nullptr;
    QPushButton* buttonLogin_ = nullptr;
    QPushButton* buttonClose_ = nullptr;
    QPushButton* buttonNetSet_ = nullptr;
    QPushButton* buttonBackup_ = nullptr;
};

} // namespace kvnt
