#pragma once
#include "foundation/ui/WindowGuard.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace kvnt {

class ErrorLog;
class Prompter;
class SubUserSetup;

// "用户分配限开金额": moves parts of the current amount row's monthly limit and increase to another
// sub-user, in the window's memory; "确定提交" sends the amounts.
class TFormSubusercashdivide : public QDialog {
    Q_OBJECT
public:
    TFormSubusercashdivide(SubUserSetup& setup, std::size_t amountRow, Prompter& prompter, const ErrorLog& log,
                           QWidget* parent = nullptr);

private:
    QLineEdit* Field(const char* name, const QString& text, bool editable);
    void PartEdited(QLineEdit* part);
    void PartLeft(QLineEdit* part);
    void Confirm();
    void Divide();

    SubUserSetup& setup_;
    std::size_t row_;
    Prompter& prompter_;
    WindowGuard guard_;
    QLineEdit* kind_;
    QLineEdit* monthlyPart_;
    QLineEdit* increasePart_;
    QComboBox* target_;
};

} // namespace kvnt
