#pragma once
#include <QDialog>

namespace kvnt {

struct LoginContext;

// The main window after login. For now it shows who is logged in and how; the function
// tree, the stock download and the timers arrive with the hall itself.
class TInHallForm : public QDialog {
    Q_OBJECT
public:
    explicit TInHallForm(const LoginContext& login, QWidget* parent = nullptr);
};

} // namespace kvnt
