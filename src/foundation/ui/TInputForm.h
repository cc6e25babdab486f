#pragma once
#include <QDialog>
#include <string>

class QLineEdit;

namespace kvnt {

// The masked input box: one edit shown as "*", "确定" (default) and "取消".
class TInputForm : public QDialog {
    Q_OBJECT
public:
    explicit TInputForm(QWidget* parent = nullptr);

    QString Text() const;

    // A non-blank prompt replaces the caption; the text when OK was pressed, else "".
    static std::string Ask(const std::string& prompt);

private:
    QLineEdit* edit_;
};

} // namespace kvnt
