#pragma once
#include "invoicing/PageFields.h"

#include <QWidget>

#include <map>
#include <string>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kvnt {

class DetailLinesGrid;
class FocusLeave;
class Prompter;
struct LoginContext;

// One page of the issuing screen, drawn like the paper invoice and built from the page's
// row of the page table. It keeps the rules every page shares while the user types: NO.
// parts, totals and capitals, area × price, the two-decimal and six-decimal rewriting and
// the rewrapping of remarks. Rules that need the store or the stock belong to the window.
class InvoicePage : public QWidget {
    Q_OBJECT
public:
    InvoicePage(const PageFields& fields, Prompter& prompter, QWidget* parent = nullptr);

    const PageFields& Fields() const { return fields_; }
    bool Issuing() const { return fields_.type != PageType::Empty; }

    void SetTitle(const QString& title);
    QString Title() const;
    // The 20-character NO. into part one, part two and the joined field.
    void SetNumber(const std::string& number);
    QLineEdit* NumberEdit(int part) const;  // 1, 2, or 3 for the joined field
    QComboBox* PayerName() const { return payerName_; }
    QLineEdit* PayerId() const { return payerId_; }
    // A head, sum or foot field by its control name; nullptr when the page has none.
    QWidget* Field(const std::string& name) const;
    DetailLinesGrid* Lines() const { return lines_; }
    QLineEdit* Total() const { return total_; }
    QLineEdit* Capitals() const { return capitals_; }
    QLabel* CodeLabel() const { return codeLabel_; }
    QLabel* NumberLabel() const { return numberLabel_; }
    QPlainTextEdit* CodeMemo() const { return codeMemo_; }
    QPlainTextEdit* AdvertMemo() const { return advertMemo_; }
    QLabel* QrPicture() const { return qrPicture_; }

    // Payee, date and tax office of the logged-in taxpayer.
    void ShowIssuer(const LoginContext& login);
    void ShowHint(const QString& text);
    void RecomputeTotals();
    // What every clear routine empties, and the page's own fields of its clear list.
    void Clear();

signals:
    void payerLeft();
    void fieldChosen(const std::string& name, int index);  // radio groups and lookups

private:
    void BuildHeader(QGridLayout* grid);
    void BuildSheet(QFrame* sheet);
    int AddPayerRows(QGridLayout* grid);
    int AddFieldRows(QGridLayout* grid, int row, const std::vector<PageField>& fields, int lastColumn);
    QFrame* Cell(QWidget* content);
    QFrame* Caption(const QString& text);
    QWidget* AddField(const PageField& pageField);
    void OnLeft(QObject* widget);
    void OnAreaOrPrice(int line);
    void CheckSumField(QLineEdit* edit);
    void Refuse(QWidget* field, const char* message);

    const PageFields& fields_;
    Prompter& prompter_;
    FocusLeave* leave_;
    std::map<std::string, QWidget*> named_;
    std::map<QObject*, LeaveRule> leaveRules_;
    QLabel* title_ = nullptr;
    QLineEdit* no_[3] = {nullptr, nullptr, nullptr};
    QComboBox* payerName_ = nullptr;
    QLineEdit* payerId_ = nullptr;
    DetailLinesGrid* lines_ = nullptr;
    QLineEdit* capitals_ = nullptr;
    QLineEdit* total_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* codeLabel_ = nullptr;
    QLabel* numberLabel_ = nullptr;
    QLabel* payeeName_ = nullptr;
    QLabel* payeeId_ = nullptr;
    QLabel* taxOffice_ = nullptr;
    QPlainTextEdit* codeMemo_ = nullptr;
    QPlainTextEdit* advertMemo_ = nullptr;
    QLabel* qrPicture_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace kvnt
