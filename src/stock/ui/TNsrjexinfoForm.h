#pragma once
#include <QDialog>

class QComboBox;
class QLineEdit;

namespace kvnt {

class Prompter;
class SubUserSetup;

// "分用户分配结存": gives numbers of the current stock row's range to another sub-user. The
// distribution happens in the window's memory; "确定提交" sends it.
class TNsrjexinfoForm : public QDialog {
    Q_OBJECT
public:
    TNsrjexinfoForm(SubUserSetup& setup, std::size_t stockRow, Prompter& prompter, QWidget* parent = nullptr);

private:
    QLineEdit* Field(const char* name, const QString& text, bool editable);
    void StartEdited(const QString& text);
    void CountEdited(const QString& text);
    void CountLeft();
    void Confirm();
    // 终止号 := 起号码 + 数量 − 1, when both are numbers.
    void ComputeEnd();

    SubUserSetup& setup_;
    std::size_t row_;
    Prompter& prompter_;
    QLineEdit* holder_;
    QLineEdit* kind_;
    QLineEdit* code_;
    QLineEdit* start_;
    QLineEdit* count_;
    QLineEdit* end_;
    QComboBox* target_;
};

} // namespace kvnt
