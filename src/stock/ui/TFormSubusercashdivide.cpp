/*
 * Dialog that moves part of one amount row's monthly limit and part of its increase to another
 * sub-user. The constructor fills read-only fields from the row and adds two editable part fields.
 * Every keystroke in a part field is checked with DivisionPart, and leaving a field rewrites its
 * value in FormatFen form. Confirm runs Divide inside guard_. Divide builds an
 * AmountDivisionDraft, lets CheckAmountDivision refuse it, then applies it with MoveAmounts,
 * accepting only on success.
 */
#include "stock/ui/TFormSubusercashdivide.h"

#include "foundation/Prompter.h"
#include "stock/SubUserSetup.h"
#include "stock/ui/StockWidgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kvnt {
namespace {

constexpr const char* Caption = "用户分配限开金额";
// Maximum length of the two editable part fields.
constexpr int PartLength = 12;
constexpr const char* WrongPart = "您输入的分出金额错误，请重新输入！";

} // namespace

TFormSubusercashdivide::TFormSubusercashdivide(SubUserSetup& setup, std::size_t amountRow, Prompter& prompter,
                                               const ErrorLog& log, QWidget* parent)
    : QDialog(parent), setup_(setup), row_(amountRow), prompter_(prompter), guard_(log, prompter, Caption)
{
    setObjectName("TFormSubusercashdivide");
    setWindowTitle(QString::fromUtf8(Caption));
    const DataSet& amounts = setup.NsrfhjeinfoDataSet;
    auto text = [&](const char* column) { return QString::fromStdString(amounts.Text(amountRow, column)); };
    // Amount cells go through FenOrZero and then FormatFen before they are shown.
    auto money = [&](const char* column) {
        return QString::fromStdString(FormatFen(FenOrZero(amounts.Text(amountRow, column))));
    };
    QLineEdit* from = Field("EditFrom", text("FYHH"), false);
    kind_ = Field("EditKind", text("FP_MC"), false);
    QLineEdit* limit = Field("EditLimit", money("XZKP_JE"), false);
    QLineEdit* increase = Field("EditIncrease", money("ZJKP_JE"), false);
    monthlyPart_ = Field("EditMonthlyPart", {}, true);
    increasePart_ = Field("EditIncreasePart", {}, true);
    // The combo is filled from subDataset; Divide reads the choice back with TargetOf against the
    // same dataset.
    target_ = SubUserTargets(setup.subDataset, this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("由用户："), from);
    form->addRow(QStringLiteral("发票种类："), kind_);
    form->addRow(QStringLiteral("原限开金额："), limit);
    form->addRow(QStringLiteral("分出金额："), monthlyPart_);
    form->addRow(QStringLiteral("原增加限开金额："), increase);
    form->addRow(QStringLiteral("分出金额："), increasePart_);
    form->addRow(QStringLiteral("分到用户："), target_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ConfirmButtons(this, [this] { Confirm(); }));
    setFixedWidth(400);
}

QLineEdit* TFormSubusercashdivide::Field(const char* name, const QString& text, bool editable)
{
    auto* edit = DialogField(this, name, text, editable);
    // Only the two part fields get the length limit and the handlers; the read-only fields get
    // neither.
    if (editable) {
        edit->setMaxLength(PartLength);
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { PartEdited(edit); });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { PartLeft(edit); });
    }
    return edit;
}

void TFormSubusercashdivide::PartEdited(QLineEdit* part)
{
    // Any text that DivisionPart rejects is cleared at once, with a message, and focus goes back
    // to the field.
    if (DivisionPart(part->text().toStdString()))
        return;
    prompter_.ShowInfo(WrongPart);
    part->clear();
    part->setFocus();
}

void TFormSubusercashdivide::PartLeft(QLineEdit* part)
{
    const auto value = DivisionPart(part->text().toStdString());
    // Only a valid, non-blank value is rewritten, so an empty field stays empty.
    if (value && !part->text().trimmed().isEmpty())
        part->setText(QString::fromStdString(FormatFen(*value)));
}

void TFormSubusercashdivide::Confirm()
{
    // If Divide fails, guard_ runs the second lambda, which shows a fixed message and ignores the
    // error text.
    guard_.Run([this] { Divide(); }, [this](const std::string&) { prompter_.ShowInfo("分配分用户限开金额异常！"); });
}

void TFormSubusercashdivide::Divide()
{
    AmountDivisionDraft draft;
    draft.sourceRow = row_;
    const ChosenTarget target = TargetOf(target_, setup_.subDataset);
    draft.target = target.fyhh;
    draft.targetInvoicing = target.invoicing;
    draft.kindName = kind_->text().toStdString();
    draft.monthly = monthlyPart_->text().toStdString();
    draft.increase = increasePart_->text().toStdString();
    // An empty refusal text means the draft passed. Otherwise focus goes to the field named in
    // refusal.focus, or stays where it is when that names neither part field.
    const DivisionRefusal refusal = CheckAmountDivision(draft, setup_.NsrfhjeinfoDataSet);
    if (!refusal.text.empty()) {
        prompter_.ShowInfo(refusal.text);
        if (refusal.focus == DivisionField::Monthly)
            monthlyPart_->setFocus();
        else if (refusal.focus == DivisionField::Increase)
            increasePart_->setFocus();
        return;
    }
    // When MoveAmounts returns false the dialog stays open.
    if (setup_.MoveAmounts(draft))
        accept();
}

} // namespace kvnt
