/*
 * Builds one invoice page laid out like the printed form. When the page issues, a header with
 * title, two-part number and date line is followed by a ruled sheet of payer boxes, page fields,
 * the code memo, detail lines, totals, issuer rows, foot fields, advert memo and picture box.
 * Otherwise it shows only the title and a notice, and ShowIssuer and Clear return early. One
 * FocusLeave watches the number parts, the payer name and the fields with leave rules, and OnLeft
 * checks or reformats the field left. Amount changes recompute the totals, and area with price
 * fills the amount.
 */
#include "invoicing/ui/InvoicePage.h"

#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "invoicing/PageInput.h"
#include "invoicing/ui/ChoiceGroup.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/FieldValidator.h"
#include "invoicing/ui/FieldWidgets.h"
#include "invoicing/ui/FocusLeave.h"
#include "invoicing/ui/PaperStyle.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kvnt {

namespace {

constexpr int SideColumn = 4;  // the 密码区 and 二维码 column right of the fields
// Payer and page fields use grid columns 0 to 3 as two caption-and-box pairs, so a box reaching
// column FieldColumns - 1 ends at column 3, left of the side column.
constexpr int FieldColumns = 4;

QString Name(const PageFields& fields, const char* part)
{
    return QString::fromStdString(fields.pageName) + QLatin1Char('_') + QLatin1String(part);
}

int LineCountOf(const PageFields& fields)
{
    // The line count comes from the page's first kind; a kind FindKind does not know gives a grid
    // with no lines.
    const InvoiceKind* kind = FindKind(fields.kinds.front());
    return kind ? kind->maxLines : 0;
}

// A typed number part: digits only, at most maxLength of them, in red over an underline and at a
// fixed width.
QLineEdit* NumberPart(int maxLength, int width, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    edit->setValidator(new FieldValidator(FieldFilter::Digits, edit));
    edit->setFont(paper::Song(11, true));
    edit->setFixedWidth(width);
    edit->setStyleSheet(QStringLiteral("color: #b01010; border: none; border-bottom: 1px solid %1;").arg(paper::Ink));
    return edit;
}

} // namespace

InvoicePage::InvoicePage(const PageFields& fields, Prompter& prompter, QWidget* parent)
    : QWidget(parent), fields_(fields), prompter_(prompter), leave_(new FocusLeave(this))
{
    setObjectName(QString::fromStdString(fields.pageName));
    setStyleSheet(paper::SheetStyle());
    QPalette sheetOfPaper = palette();
    sheetOfPaper.setColor(QPalette::Window, QColor(paper::Paper));
    setPalette(sheetOfPaper);
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 8, 14, 6);
    root->setSpacing(4);

    auto* header = new QGridLayout;
    root->addLayout(header);
    BuildHeader(header);

    // A page that does not issue stops here, so the sheet, hint and lines are never built, and no
    // leave or amount signals are connected.
    if (!Issuing()) {
        auto* notice = new QLabel(this);
        notice->setObjectName(Name(fields, "Notice"));
        QStringList lines;
        for (const std::string& line : fields.notice)
            lines << QString::fromStdString(line);
        notice->setText(lines.join('\n'));
        notice->setFont(paper::Song(13));
        notice->setStyleSheet(QStringLiteral("border: 1px solid %1; background: white; padding: 28px;").arg(paper::Ink));
        notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        notice->setFixedWidth(640);
        root->addSpacing(24);
        root->addWidget(notice, 0, Qt::AlignHCenter);
        root->addStretch();
        return;
    }

    auto* sheet = new QFrame(this);
    sheet->setObjectName("Sheet");
    sheet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    BuildSheet(sheet);
    root->addWidget(sheet);

    hint_ = new QLabel(this);
    hint_->setObjectName(Name(fields, "Hint"));
    hint_->setStyleSheet(QStringLiteral("color: red;"));
    hint_->setFont(paper::Song(10));
    root->addWidget(hint_);
    root->addStretch();

    // Connected only now because lines_ is created inside BuildSheet.
    connect(leave_, &FocusLeave::left, this, &InvoicePage::OnLeft);
    connect(lines_, &DetailLinesGrid::amountChanged, this, &InvoicePage::RecomputeTotals);
    connect(lines_, &DetailLinesGrid::areaOrPriceChanged, this, &InvoicePage::OnAreaOrPrice);
    // Fills the totals from the empty lines at once, before the user types anything.
    RecomputeTotals();
}

void InvoicePage::BuildHeader(QGridLayout* grid)
{
    title_ = new QLabel(this);
    title_->setObjectName(Name(fields_, "Title"));
    title_->setFont(paper::Song(17, true));
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("color: %1; border-bottom: 4px double %1; padding: 2px 10px;").arg(paper::Ink));
    const InvoiceKind* kind = FindKind(fields_.kinds.front());
    // The kind's title is converted from its bytes and explicit size; an unknown kind leaves the
    // title empty.
    SetTitle(kind ? QString::fromUtf8(kind->pageTitle.data(), static_cast<int>(kind->pageTitle.size())) : QString());
    // The NO. sits at the top right, the title centred under it, as printed.
    grid->addWidget(title_, 1, 0, 1, 3, Qt::AlignHCenter | Qt::AlignBottom);
    // Three equally stretched columns keep the title centred, with the number box in the
    // right-hand one.
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    if (!Issuing())
        return;

    auto* noBox = new QWidget(this);
    auto* noLayout = new QGridLayout(noBox);
    noLayout->setContentsMargins(0, 0, 0, 0);
    noLayout->setHorizontalSpacing(4);
    auto* noCaption = new QLabel(QStringLiteral("NO."), noBox);
    noCaption->setFont(paper::Song(12, true));
    noCaption->setStyleSheet(QStringLiteral("color: %1;").arg(paper::Ink));
    // Parts 1 and 2 take 12 and 8 digits, the same split SetNumber uses; part 3 is read-only and
    // shows the whole number.
    no_[0] = NumberPart(12, 132, noBox);
    no_[1] = NumberPart(8, 92, noBox);
    no_[2] = new QLineEdit(noBox);
    no_[2]->setReadOnly(true);
    no_[2]->setMaxLength(20);
    no_[2]->setFont(paper::Song(8));
    no_[2]->setStyleSheet(QStringLiteral("border: none; background: transparent; color: gray;"));
    const std::string* names[3] = {&fields_.no1, &fields_.no2, &fields_.no3};
    for (int i = 0; i < 3; ++i)
        no_[i]->setObjectName(QString::fromStdString(*names[i]));
    noLayout->addWidget(noCaption, 0, 0);
    noLayout->addWidget(no_[0], 0, 1);
    noLayout->addWidget(no_[1], 0, 2);
    noLayout->addWidget(no_[2], 1, 1, 1, 2);
    grid->addWidget(noBox, 0, 2, Qt::AlignRight | Qt::AlignTop);
    // Only the two typed parts are watched; leaving either makes OnLeft rebuild part 3 from them.
    leave_->Watch(no_[0]);
    leave_->Watch(no_[1]);

    auto small = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(Name(fields_, name));
        label->setFont(paper::Song(10));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(paper::Ink));
        return label;
    };
    date_ = small("Date", QStringLiteral("开票日期"));
    codeLabel_ = small("CodeLabel", QStringLiteral("发票代码"));
    numberLabel_ = small("NumberLabel", QStringLiteral("发票号码"));
    auto* line = new QHBoxLayout;
    line->addWidget(date_);
    line->addStretch();
    line->addWidget(codeLabel_);
    line->addStretch();
    line->addWidget(numberLabel_);
    grid->addLayout(line, 2, 0, 1, 3);
}

QFrame* InvoicePage::Cell(QWidget* content)
{
    return paper::Cell(content, this, 32, QMargins(3, 2, 3, 2));
}

QFrame* InvoicePage::Caption(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setProperty("caption", true);
    label->setFont(paper::Song(10));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return Cell(label);
}

QWidget* InvoicePage::AddField(const PageField& pageField)
{
    QWidget* field = MakeField(pageField, this);
    // The field is kept under its name for Field; a later field of the same name replaces the
    // earlier entry.
    named_[pageField.name] = field;
    if (pageField.leave != LeaveRule::None) {
        leaveRules_[field] = pageField.leave;
        leave_->Watch(field);
    }
    // Money fields are also checked on every change, so a bad amount is refused as it is typed,
    // not only when the user leaves.
    if (pageField.leave == LeaveRule::Money)
        connect(static_cast<QLineEdit*>(field), &QLineEdit::textChanged, this,
                [this, field] { CheckSumField(static_cast<QLineEdit*>(field)); });
    if (auto* group = qobject_cast<ChoiceGroup*>(field))
        connect(group, &ChoiceGroup::chosen, this, [this, name = pageField.name](int i) { emit fieldChosen(name, i); });
    // Lookups report the user's picks by field name and index; QComboBox emits activated only on a
    // choice made by the user, not on a change made from code.
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && !combo->isEditable())
        connect(combo, &QComboBox::activated, this, [this, name = pageField.name](int i) { emit fieldChosen(name, i); });
    return field;
}

int InvoicePage::AddFieldRows(QGridLayout* grid, int row, const std::vector<PageField>& fields, int lastColumn)
{
    // Two fields a row, a memo alone; the last box of a row reaches lastColumn, so that no empty
    // box trails it.
    std::vector<std::vector<const PageField*>> lines;
    for (const PageField& pageField : fields) {
        const bool wide = pageField.kind == FieldKind::Memo;
        // A new row starts for the first field, for a memo, after a full pair or after a memo's
        // row: fields A, B, memo M and C give the rows [A, B], [M] and [C].
        if (lines.empty() || wide || lines.back().size() == 2 || lines.back().front()->kind == FieldKind::Memo)
            lines.emplace_back();
        lines.back().push_back(&pageField);
    }
    for (const std::vector<const PageField*>& line : lines) {
        int column = 0;
        for (const PageField* pageField : line) {
            grid->addWidget(Caption(QString::fromStdString(pageField->caption)), row, column);
            QWidget* field = AddField(*pageField);
            if (pageField->kind == FieldKind::Memo)
                field->setFixedHeight(50);
            // With lastColumn 3 a lone field sits at column 1 and spans 3 columns, while the
            // second of a pair sits at column 3 and spans 1; with lastColumn 4 they span 4 and 2,
            // reaching the side column.
            const int span = pageField == line.back() ? lastColumn - column : 1;
            grid->addWidget(Cell(field), row, column + 1, 1, span);
            column += 2;
        }
        ++row;
    }
    return row;
}

int InvoicePage::AddPayerRows(QGridLayout* grid)
{
    payerName_ = static_cast<QComboBox*>(MakeField(fields_.payerName, this));
    payerId_ = static_cast<QLineEdit*>(MakeField(fields_.payerId, this));
    leave_->Watch(payerName_);
    // A second listener on the same signal: the payer name has no leave rule, so OnLeft ignores it
    // and this one raises payerLeft instead.
    connect(leave_, &FocusLeave::left, this, [this](QObject* w) {
        if (w == payerName_)
            emit payerLeft();
    });
    // Beside the page's own fields the payer takes one row; alone beside the 密码区 it takes
    // two, so that neither box is a strip in a row as tall as the memo.
    const bool ownRows = fields_.headFields.empty();
    const std::pair<const PageField*, QWidget*> boxes[] = {{&fields_.payerName, payerName_},
                                                           {&fields_.payerId, payerId_}};
    int row = 0;
    int column = 0;
    for (const auto& [pageField, field] : boxes) {
        grid->addWidget(Caption(QString::fromStdString(pageField->caption)), row, column);
        grid->addWidget(Cell(field), row, column + 1, 1, ownRows ? FieldColumns - 1 : 1);
        if (ownRows)
            ++row;
        else
            column += 2;
    }
    // Side by side the two boxes fill row 0 and the next free row is 1; on rows of their own the
    // loop has already moved on to row 2.
    return ownRows ? row : row + 1;
}

void InvoicePage::BuildSheet(QFrame* sheet)
{
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The box columns 1 and 3 stretch, the caption columns 0 and 2 keep a minimum width of 96, and
    // the side column takes its own share.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 3);
    grid->setColumnStretch(SideColumn, 2);
    grid->setColumnMinimumWidth(0, 96);
    grid->setColumnMinimumWidth(2, 96);

    int row = AddPayerRows(grid);
    // Head fields end at column 3, leaving the side column free for the code memo.
    row = AddFieldRows(grid, row, fields_.headFields, FieldColumns - 1);

    // 密码区 beside payer and page fields, as printed.
    codeMemo_ = new QPlainTextEdit(this);
    codeMemo_->setObjectName(Name(fields_, "CodeMemo"));
    codeMemo_->setReadOnly(true);
    // Six lines of 36 characters, an empty line and the query code, each unbroken.
    codeMemo_->setFont(paper::Song(7));
    codeMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    codeMemo_->document()->setDocumentMargin(1);
    auto* codeBox = new QWidget(this);
    auto* codeLayout = new QVBoxLayout(codeBox);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(0);
    auto* codeCaption = new QLabel(QStringLiteral("密  码  区"), codeBox);
    codeCaption->setProperty("caption", true);
    codeCaption->setFont(paper::Song(10));
    codeCaption->setAlignment(Qt::AlignCenter);
    codeCaption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    codeLayout->addWidget(codeCaption);
    codeLayout->addWidget(codeMemo_);
    // Eight lines of its font plus 4 pixels keep every line of the code in view without scrolling.
    codeMemo_->setFixedHeight(QFontMetrics(codeMemo_->font()).height() * 8 + 4);
    QFrame* codeCell = Cell(codeBox);
    // The memo spans every row from 0 to the last payer or head row. Each of those rows is given
    // an equal share of its height, rounded up: a 130-high cell beside 3 rows gives (130 + 2) / 3
    // = 44 per row.
    grid->addWidget(codeCell, 0, SideColumn, row, 1);
    // The grid would squeeze a single row beside the memo below what the memo needs.
    for (int spanned = 0; spanned < row; ++spanned)
        grid->setRowMinimumHeight(spanned, (codeCell->minimumSizeHint().height() + row - 1) / row);

    // The lines' own boxes carry the rules, so that they meet the frame of the sheet.
    lines_ = new DetailLinesGrid(fields_, LineCountOf(fields_), this);
    // The lines grid spans all five columns, the side column included.
    grid->addWidget(lines_, row++, 0, 1, SideColumn + 1);
    for (int line = 1; line <= lines_->LineCount(); ++line)
        for (std::size_t c = 0; c < fields_.columns.size(); ++c) {
            const LineRole role = fields_.columns[c].role;
            if (role == LineRole::Amount || role == LineRole::Price || role == LineRole::Area) {
                QLineEdit* cell = lines_->CellsOf(line)[c];
                // Area cells are reformatted as areas when left, price and amount cells as money.
                leaveRules_[cell] = role == LineRole::Area ? LeaveRule::Area : LeaveRule::Money;
                leave_->Watch(cell);
            }
        }

    // Sum fields reach the side column, since nothing stands beside them.
    row = AddFieldRows(grid, row, fields_.sumFields, SideColumn);

    capitals_ = new QLineEdit(this);
    capitals_->setObjectName(QString::fromStdString(fields_.capitalsName));
    capitals_->setReadOnly(true);
    capitals_->setFont(paper::Song(11, true));
    total_ = new QLineEdit(this);
    total_->setObjectName(QString::fromStdString(fields_.totalName));
    total_->setReadOnly(true);
    total_->setFont(paper::Song(11, true));
    total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(Caption(QStringLiteral("合计金额（大写）")), row, 0);
    auto* smallCaption = new QLabel(QStringLiteral("（小写）¥"), this);
    smallCaption->setProperty("caption", true);
    smallCaption->setFont(paper::Song(10));
    auto* totalBox = new QWidget(this);
    auto* totalLayout = new QHBoxLayout(totalBox);
    totalLayout->setContentsMargins(0, 0, 0, 0);
    totalLayout->addWidget(smallCaption);
    totalLayout->addWidget(total_, 1);
    if (fields_.totalHidden)
        totalBox->hide();
    // Without a small total the capitals box takes column 4 as well; total_ is still created and
    // filled, only its box is hidden.
    grid->addWidget(Cell(capitals_), row, 1, 1, fields_.totalHidden ? 4 : 3);
    if (!fields_.totalHidden)
        grid->addWidget(Cell(totalBox), row, SideColumn);
    ++row;

    auto value = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(Name(fields_, name));
        label->setFont(paper::Song(10));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    // Rows from here down to the advert memo get the picture box beside them.
    const int issuerFrom = row;
    payeeName_ = value("PayeeName");
    payeeId_ = value("PayeeId");
    taxOffice_ = value("TaxOffice");
    grid->addWidget(Caption(QStringLiteral("收款方名称")), row, 0);
    grid->addWidget(Cell(payeeName_), row, 1);
    grid->addWidget(Caption(QStringLiteral("收款方识别号")), row, 2);
    grid->addWidget(Cell(payeeId_), row++, 3);
    grid->addWidget(Caption(QStringLiteral("主管税务机关")), row, 0);
    grid->addWidget(Cell(taxOffice_), row++, 1, 1, 3);
    row = AddFieldRows(grid, row, fields_.footFields, FieldColumns - 1);

    advertMemo_ = new QPlainTextEdit(this);
    advertMemo_->setObjectName(Name(fields_, "AdvertMemo"));
    advertMemo_->setReadOnly(true);
    advertMemo_->setFont(paper::Song(9));
    advertMemo_->setFixedHeight(58);
    advertMemo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(Caption(QStringLiteral("企  业  文  化")), row, 0);
    grid->addWidget(Cell(advertMemo_), row++, 1, 1, 3);

    qrPicture_ = new QLabel(this);
    qrPicture_->setObjectName(Name(fields_, "QrCode"));
    qrPicture_->setFixedSize(96, 96);
    qrPicture_->setAlignment(Qt::AlignCenter);
    qrPicture_->setScaledContents(true);
    qrPicture_->setStyleSheet(QStringLiteral("border: 1px dashed %1; background: white;").arg(paper::Ink));
    auto* qrBox = new QWidget(this);
    auto* qrLayout = new QVBoxLayout(qrBox);
    qrLayout->setContentsMargins(0, 0, 0, 0);
    auto* qrCaption = new QLabel(QStringLiteral("二  维  码"), qrBox);
    qrCaption->setProperty("caption", true);
    qrCaption->setFont(paper::Song(10));
    qrLayout->addWidget(qrCaption, 0, Qt::AlignHCenter);
    qrLayout->addWidget(qrPicture_, 0, Qt::AlignHCenter);
    // The picture box spans from the first payee row down to the advert memo's row, row -
    // issuerFrom rows in all.
    grid->addWidget(Cell(qrBox), issuerFrom, SideColumn, row - issuerFrom, 1);
}

void InvoicePage::SetTitle(const QString& title)
{
    title_->setText(title);
}

QString InvoicePage::Title() const
{
    return title_->text();
}

void InvoicePage::SetNumber(const std::string& number)
{
    const QString no = QString::fromStdString(number);
    no_[2]->setText(no);
    // A 20-digit number splits into its first 12 and its next 8 digits; a shorter one leaves part
    // 2 short or empty, while part 3 keeps the whole text.
    no_[0]->setText(no.left(12));
    no_[1]->setText(no.mid(12, 8));
}

QLineEdit* InvoicePage::NumberEdit(int part) const
{
    // part counts from 1, so only 1 to 3 name a part.
    return no_[part - 1];
}

QWidget* InvoicePage::Field(const std::string& name) const
{
    const auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

void InvoicePage::ShowIssuer(const LoginContext& login)
{
    if (!Issuing())
        return;
    date_->setText(QStringLiteral("开票日期：") + QString::fromStdString(login.ServerDate));
    payeeName_->setText(QString::fromStdString(login.NSR_MC));
    payeeId_->setText(QString::fromStdString(login.NSRSBH));
    // The tax office is shown as its name, a hyphen and its code.
    taxOffice_->setText(QString::fromStdString(login.SWJG_MC + "-" + login.SWJG_DM));
}

void InvoicePage::ShowHint(const QString& text)
{
    // Only an issuing page has a hint label.
    if (hint_)
        hint_->setText(text);
}

void InvoicePage::Refuse(QWidget* field, const char* message)
{
    prompter_.ShowWarning(message);
    // After the warning the field is emptied and focused, so that the user types it again.
    ClearField(field);
    field->setFocus();
}

void InvoicePage::RecomputeTotals()
{
    // sum.invalid, when set, holds the 0-based position of a bad amount, and + 1 turns it into a
    // line number.
    const PageTotal sum = SumAmounts(lines_->Amounts());
    if (sum.invalid) {
        // Clearing the bad cell changes its text, so amountChanged runs this method again over the
        // emptied amount.
        Refuse(lines_->Cell(static_cast<int>(*sum.invalid) + 1, LineRole::Amount), InvalidAmountText);
        return;
    }
    capitals_->setText(QString::fromStdString(sum.capitals));
    total_->setText(QString::fromStdString(sum.number));
}

void InvoicePage::CheckSumField(QLineEdit* edit)
{
    if (!IsAmountOrBlank(edit->text().toStdString()))
        Refuse(edit, InvalidAmountText);
}

void InvoicePage::OnAreaOrPrice(int line)
{
    QLineEdit* area = lines_->Cell(line, LineRole::Area);
    QLineEdit* price = lines_->Cell(line, LineRole::Price);
    if (!IsAmountOrBlank(area->text().toStdString()))
        return Refuse(area, InvalidAreaText);
    if (!IsAmountOrBlank(price->text().toStdString()))
        return Refuse(price, InvalidPriceText);
    // The amount stays as it is until both values are filled; an empty result from AreaTimesPrice
    // also leaves it alone.
    if (area->text().trimmed().isEmpty() || price->text().trimmed().isEmpty())
        return;
    // Setting the amount fires amountChanged, which recomputes the totals.
    if (const auto amount = AreaTimesPrice(area->text().toStdString(), price->text().toStdString()))
        lines_->Cell(line, LineRole::Amount)->setText(QString::fromStdString(*amount));
}

void InvoicePage::OnLeft(QObject* widget)
{
    for (int part = 1; part <= 2; ++part) {
        QLineEdit* edit = no_[part - 1];
        if (widget != edit)
            continue;
        // Where the page pads part 2, padding comes before the check and a warning does not hold
        // the focus, so part 3 is rebuilt anyway. Otherwise a warning sends the focus back and
        // leaves part 3 as it was.
        if (part == 2 && fields_.padNumberPartTwo)
            edit->setText(QString::fromStdString(PaddedNumberPart(edit->text().toStdString())));
        const std::string warning = CheckNumberPart(part, edit->text().toStdString());
        if (!warning.empty()) {
            prompter_.ShowWarning(warning);
            if (!fields_.padNumberPartTwo) {
                edit->setFocus();
                return;
            }
        }
        // Part 3 becomes the two parts joined, the 12 digits of part 1 followed by the 8 of part
        // 2.
        no_[2]->setText(no_[0]->text() + no_[1]->text());
        return;
    }
    const auto rule = leaveRules_.find(widget);
    if (rule == leaveRules_.end())
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        const std::string text = edit->text().toStdString();
        // Blank fields stay blank rather than being formatted.
        if (Trim(text).empty())
            return;
        const std::string shown = rule->second == LeaveRule::Area ? LeftAreaText(text) : LeftMoneyText(text);
        edit->setText(QString::fromStdString(shown));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        std::vector<std::string> memoLines;
        // The memo is rewrapped only when WrapInto24 returns 0; any other result leaves the text
        // as typed.
        if (WrapInto24(memo->toPlainText().toStdString(), memoLines) == 0) {
            QStringList wrapped;
            for (const std::string& line : memoLines)
                wrapped << QString::fromStdString(line);
            memo->setPlainText(wrapped.join('\n'));
        }
    }
}

void InvoicePage::Clear()
{
    if (!Issuing())
        return;
    // Empties the payer name's edit text but keeps its list.
    payerName_->setEditText(QString());
    payerId_->clear();
    codeMemo_->clear();
    qrPicture_->clear();
    codeLabel_->setText(QStringLiteral("发票代码"));
    numberLabel_->setText(QStringLiteral("发票号码"));
    lines_->Reset();
    // Cleared after the lines, because emptying the amounts recomputes and fills the totals
    // through amountChanged.
    capitals_->clear();
    total_->clear();
    // The page's other fields named in clearAlso are cleared too; a name with no field is skipped.
    for (const std::string& name : fields_.clearAlso)
        if (QWidget* field = Field(name))
            ClearField(field);
}

} // namespace kvnt
