/*
 * Dialog that hands part of one stock row's number range to another sub-user. The start and count
 * fields are editable; the end field is read-only and computed. Editing either editable field
 * recomputes the end, or the count when the count is blank. Confirm sends start and end, never
 * count, through CheckStockMove and then MoveStock, and accepts only when the move succeeds.
 */
#include "stock/ui/TNsrjexinfoForm.h"

#include "foundation/Prompter.h"
#include "stock/SubUserSetup.h"
#include "stock/ui/StockWidgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kvnt {
namespace {

constexpr int NumberLength = 8;

// Empty optional when RangeNumber does not accept the text.
std::optional<std::int64_t> NumberIn(const QLineEdit* edit)
{
    return RangeNumber(edit->text().toStdString());
}

bool Given(const QLineEdit* edit)
{
    // Empty and "0" both count as not given, so neither one triggers the checks below.
    return !edit->text().isEmpty() && edit->text() != QLatin1String("0");
}

} // namespace

TNsrjexinfoForm::TNsrjexinfoForm(SubUserSetup& setup, std::size_t stockRow, Prompter& prompter, QWidget* parent)
    : QDialog(parent), setup_(setup), row_(stockRow), prompter_(prompter)
{
    setObjectName("TNsrjexinfoForm");
    setWindowTitle(QStringLiteral("分用户分配结存"));
    const DataSet& stock = setup.NsrfhjcinfoDataSet;
    auto text = [&](const char* column) { return QString::fromStdString(stock.Text(stockRow, column)); };
    // Numbers travel in float columns: shown without decimals.
    auto number = [&](const char* column) {
        const auto value = RangeNumber(stock.Text(stockRow, column));
        // Cells that RangeNumber rejects are shown as stored.
        return value ? QString::number(*value) : text(column);
    };
    holder_ = Field("EditHolder", text("FYH_DM"), false);
    kind_ = Field("EditKind", text("FP_MC"), false);
    code_ = Field("EditCode", text("FP_DM"), false);
    start_ = Field("EditStart", number("QSHM"), true);
    count_ = Field("EditCount", number("SL"), true);
    end_ = Field("EditEnd", number("ZZHM"), false);
    target_ = SubUserTargets(setup.subDataset, this);
    connect(start_, &QLineEdit::textEdited, this, &TNsrjexinfoForm::StartEdited);
    connect(count_, &QLineEdit::textEdited, this, &TNsrjexinfoForm::CountEdited);
    connect(count_, &QLineEdit::editingFinished, this, &TNsrjexinfoForm::CountLeft);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("由分用户："), holder_);
    form->addRow(QStringLiteral("发票种类："), kind_);
    form->addRow(QStringLiteral("发票代码："), code_);
    form->addRow(QStringLiteral("起号码："), start_);
    form->addRow(QStringLiteral("数量："), count_);
    form->addRow(QStringLiteral("终止号："), end_);
    form->addRow(QStringLiteral("分到分用户："), target_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ConfirmButtons(this, [this] { Confirm(); }));
    setFixedWidth(380);
}

QLineEdit* TNsrjexinfoForm::Field(const char* name, const QString& text, bool editable)
{
    auto* edit = DialogField(this, name, text, editable);
    if (editable) {
        // Digits and blanks, as on the paper form's number boxes.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9 ]*"), edit));
        edit->setMaxLength(NumberLength);
    }
    return edit;
}

void TNsrjexinfoForm::ComputeEnd()
{
    const auto start = NumberIn(start_);
    const auto count = NumberIn(count_);
    // Example: start 1001 and count 50 give end 1001 + 50 − 1 = 1050. If either field does not
    // parse, the end keeps its old text.
    if (start && count)
        end_->setText(QString::number(*start + *count - 1));
}

void TNsrjexinfoForm::StartEdited(const QString&)
{
    // The start is checked only while both fields hold something; until then, edits to the start
    // stay silent.
    if (!Given(start_) || !Given(count_))
        return;
    if (!NumberIn(start_)) {
        prompter_.ShowInfo("您输入的起始号码错误，请重新输入！");
        start_->setFocus();
        return;
    }
    ComputeEnd();
}

void TNsrjexinfoForm::CountEdited(const QString&)
{
    if (Given(count_)) {
        if (!NumberIn(count_)) {
            prompter_.ShowInfo("您输入的发票数量错误，请重新输入！");
            count_->setFocus();
            return;
        }
        ComputeEnd();
        return;
    }
    // With the count blank or "0", the count is rebuilt from the range instead. Example: start
    // 1001 and end 1050 give 1050 − 1001 + 1 = 50. setText does not emit textEdited, so this does
    // not call itself again.
    const auto start = NumberIn(start_);
    const auto end = NumberIn(end_);
    // There is no focus move, since the end field cannot be edited.
    if (!end) {
        prompter_.ShowInfo("您输入的终止号码错误，请重新输入！");
        return;
    }
    if (start)
        count_->setText(QString::number(*end - *start + 1));
}

void TNsrjexinfoForm::CountLeft()
{
    // Rewrites the count as the plain number that was parsed from it.
    if (const auto count = NumberIn(count_))
        count_->setText(QString::number(*count));
}

void TNsrjexinfoForm::Confirm()
{
    StockMoveDraft draft;
    draft.sourceRow = row_;
    const ChosenTarget target = TargetOf(target_, setup_.subDataset);
    draft.target = target.fyhh;
    draft.targetInvoicing = target.invoicing;
    draft.kindName = kind_->text().toStdString();
    // The draft carries only start and end; the count matters only through the end it produced.
    draft.start = start_->text().toStdString();
    draft.end = end_->text().toStdString();
    const std::string refusal = CheckStockMove(draft, setup_.NsrfhjcinfoDataSet);
    // On refusal the dialog stays open with its fields as they are.
    if (!refusal.empty()) {
        prompter_.ShowInfo(refusal);
        return;
    }
    if (setup_.MoveStock(draft))
        accept();
}

} // namespace kvnt
