/*
 * A dialog that draws one receipt as a ruled paper sheet for a ReceiptProcessing object. The
 * constructor builds the sheet from the processing kind's columns and extras, then fills it from
 * LoadReceiptinfo. The first showEvent applies the mode-specific state: in red-letter mode the NO.
 * parts, drawer and text extras stay editable, while in the other mode they are locked and the
 * reason box shows instead. Focus leaving a watched field checks a NO. part or remembers the
 * drawer, and Confirm hands the inputs to processing_ and applies the outcome. Each step that
 * touches processing_ or stored names runs through guard_.
 */
#include "aftercare/ui/ReceiptProcessingWindow.h"

#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/RememberedNames.h"
#include "invoicing/ui/ChoiceGroup.h"
#include "invoicing/ui/FieldValidator.h"
#include "invoicing/ui/FocusLeave.h"
#include "invoicing/ui/MemoEdit.h"
#include "invoicing/ui/PaperStyle.h"
#include "invoicing/ui/TJCSPXX.h"
#include "printing/ui/QrPicture.h"
#include "foundation/ui/QtText.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {
namespace {

// The dynamic "caption" property lets style sheets select captions apart from value labels.
QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("caption", true);
    label->setFont(paper::Song(10));
    return label;
}

QPlainTextEdit* ReadOnlyMemo(const char* name, QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setFont(paper::Song(9));
    return memo;
}

// Joins with "\n"; an empty vector gives an empty text.
QString Lines(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines)
        out << QString::fromStdString(line);
    return out.join('\n');
}

} // namespace

ReceiptProcessingWindow::ReceiptProcessingWindow(ReceiptProcessing& processing, QWidget* parent)
    : QDialog(parent), processing_(processing),
      guard_(processing.Ports().aftercare.log, processing.Ports().aftercare.prompter, "发票处理"),
      names_(std::make_unique<RememberedNames>(processing.Ports().aftercare.store)), leave_(new FocusLeave(this))
{
    setObjectName(Q(processing.Kind().windowName));
    setWindowTitle(QStringLiteral("发票处理"));
    setStyleSheet(paper::SheetStyle());
    resize(1060, 720);

    auto* root = new QVBoxLayout(this);
    root->addWidget(BuildSheet(), 1);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("LabelHint"));
    hint_->setStyleSheet(QStringLiteral("color: red;"));
    root->addWidget(hint_);

    confirm_ = new QPushButton(this);
    confirm_->setObjectName(QStringLiteral("BtnConfirm"));
    confirm_->setMinimumWidth(100);
    auto* stock = new QPushButton(QStringLiteral(" 发票结存信息 "), this);
    stock->setObjectName(QStringLiteral("BtnStock"));
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("BtnReturn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm_);
    buttons->addWidget(stock);
    buttons->addWidget(back);
    root->addLayout(buttons);

    connect(confirm_, &QPushButton::clicked, this, &ReceiptProcessingWindow::Confirm);
    connect(stock, &QPushButton::clicked, this, [this] {
        TJCSPXX window(processing_.Ports().session, processing_.Ports().aftercare.login, this);
        window.exec();
    });
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    connect(leave_, &FocusLeave::left, this, &ReceiptProcessingWindow::OnLeft);

    // Loading and filling run through guard_, the same wrapper used for every later processing
    // step.
    guard_.Run([&] { Fill(processing_.LoadReceiptinfo()); });
}

ReceiptProcessingWindow::~ReceiptProcessingWindow() = default;

// Returns false without opening a window when the kind has no ProcessingKind; otherwise the result
// reports whether any confirm changed the status.
bool ReceiptProcessingWindow::Run(const ProcessingPorts& ports, const ProcessingTarget& target, const DataSet& main,
                                  const DataSet& detail, QWidget* parent)
{
    if (!ProcessingKindFor(target.kind))
        return false;
    ReceiptProcessing processing(ports, target.mode, target.kind, main, detail, target.machineCode,
                                 target.machineNumber);
    ReceiptProcessingWindow window(processing, parent);
    window.exec();
    return window.StatusChanged();
}

QWidget* ReceiptProcessingWindow::BuildSheet()
{
    auto* page = new QWidget(this);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(paper::Paper));
    page->setPalette(palette);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);

    title_ = new QLabel(page);
    title_->setObjectName(QStringLiteral("LabelTitle"));
    title_->setFont(paper::Song(17, true));
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(paper::Ink));
    column->addWidget(title_);

    // The NO. at the top left, the date and the machine-printed code and number at the right.
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(Caption(QStringLiteral("NO."), page));
    // The third part shows the first two joined, so its 20 characters are 12 plus 8.
    const int lengths[] = {12, 8, 20};
    const char* names[] = {"FWYNO1", "FWYNO2", "FWYNO3"};
    const int widths[] = {110, 80, 170};
    for (int part = 0; part < 3; ++part) {
        no_[part] = new QLineEdit(page);
        no_[part]->setObjectName(QString::fromLatin1(names[part]));
        no_[part]->setMaxLength(lengths[part]);
        no_[part]->setFixedWidth(widths[part]);
        no_[part]->setValidator(new FieldValidator(FieldFilter::Digits, no_[part]));
        no_[part]->setStyleSheet(QStringLiteral("color: #b01010;"));
        numbers->addWidget(no_[part]);
    }
    // The joined part is never typed into; OnLeft and Confirm recompose it.
    no_[2]->setReadOnly(true);
    // Only the two typed parts are watched; OnLeft maps no_[0] to part 1 and every other NO. edit
    // to part 2.
    leave_->Watch(no_[0]);
    leave_->Watch(no_[1]);
    date_ = Value(QStringLiteral("LabelDate"));
    codeLabel_ = Value(QStringLiteral("LabelCode"));
    numberLabel_ = Value(QStringLiteral("LabelNumber"));
    numbers->addStretch();
    numbers->addWidget(date_);
    numbers->addSpacing(24);
    auto* machine = new QVBoxLayout;
    machine->addWidget(codeLabel_);
    machine->addWidget(numberLabel_);
    numbers->addLayout(machine);
    column->addLayout(numbers);

    // The ruled part of the paper: the frame draws its left and top rule, each box its right and bottom.
    auto* sheet = new QFrame(page);
    sheet->setObjectName(QStringLiteral("Sheet"));
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Each pair takes one caption column and two value columns, so pairs at 0 and 3 fill all six
    // sheet columns.
    auto pair = [&](int row, const QString& caption, const QString& name, int at) {
        grid->addWidget(CaptionBox(caption), row, at);
        grid->addWidget(Box(Value(name)), row, at + 1, 1, 2);
    };
    pair(0, QStringLiteral("付款方名称"), QStringLiteral("LabelPayerName"), 0);
    pair(0, QStringLiteral("付款方证件号码"), QStringLiteral("LabelPayerId"), 3);
    pair(1, QStringLiteral("收款方名称"), QStringLiteral("LabelPayeeName"), 0);
    pair(1, QStringLiteral("收款方识别号"), QStringLiteral("LabelPayeeId"), 3);

    codes_ = ReadOnlyMemo("MemoCodes", sheet);
    codes_->setMinimumHeight(110);
    picture_ = new QLabel(sheet);
    picture_->setObjectName(QStringLiteral("ImageCode"));
    picture_->setFixedSize(110, 110);
    picture_->setScaledContents(true);
    culture_ = ReadOnlyMemo("MemoCulture", sheet);
    grid->addWidget(CaptionBox(QStringLiteral("密  码  区")), 2, 0);
    grid->addWidget(Box(codes_), 2, 1, 1, 2);
    grid->addWidget(CaptionBox(QStringLiteral("二  维  码")), 2, 3);
    auto* pictureBox = Box(picture_);
    pictureBox->layout()->setAlignment(picture_, Qt::AlignCenter);
    grid->addWidget(pictureBox, 2, 4);
    auto* culture = new QWidget(sheet);
    auto* cultureColumn = new QVBoxLayout(culture);
    cultureColumn->setContentsMargins(0, 0, 0, 0);
    cultureColumn->addWidget(Caption(QStringLiteral("企  业  文  化"), culture), 0, Qt::AlignCenter);
    cultureColumn->addWidget(culture_, 1);
    grid->addWidget(Box(culture), 2, 5);

    // The line table spans all six sheet columns; extras start at row 4, and the foot follows on
    // the first row they leave free.
    grid->addWidget(BuildLines(), 3, 0, 1, 6);
    BuildFoot(*grid, BuildExtras(*grid, 4));
    // Columns 0 and 3 hold captions and do not stretch, so they stay as wide as their captions (at
    // least 96 pixels).
    for (int c = 0; c < 6; ++c)
        grid->setColumnStretch(c, c == 0 || c == 3 ? 0 : 1);
    sheet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // the paper ends with its last rule
    column->addWidget(sheet);
    column->addStretch(1);
    return page;
}

QFrame* ReceiptProcessingWindow::Box(QWidget* content)
{
    return paper::Cell(content, this, 30, QMargins(4, 2, 4, 2));
}

// A caption reads on one line, as on the issuing pages: its column is as wide as it needs.
QFrame* ReceiptProcessingWindow::CaptionBox(const QString& text)
{
    QLabel* caption = Caption(text, this);
    caption->setAlignment(Qt::AlignCenter);
    // A common minimum width keeps caption columns lined up between rows.
    caption->setMinimumWidth(96);
    return Box(caption);
}

QWidget* ReceiptProcessingWindow::BuildLines()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const ProcessingKind& kind = processing_.Kind();
    for (std::size_t column = 0; column < kind.columns.size(); ++column) {
        grid->addWidget(CaptionBox(Q(kind.columns[column].caption)), 0, static_cast<int>(column));
        grid->setColumnStretch(static_cast<int>(column), 1);
    }
    // Row 0 holds the captions, so the cells of line n sit in grid row n and are named
    // Line<n>_<field>.
    for (int row = 0; row < kind.linesShown; ++row) {
        cells_.emplace_back();
        for (std::size_t column = 0; column < kind.columns.size(); ++column) {
            QLabel* cell = Value(QStringLiteral("Line%1_%2").arg(row + 1).arg(Q(kind.columns[column].field)));
            if (kind.columns[column].amount)
                cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(Box(cell), row + 1, static_cast<int>(column));
            cells_.back().push_back(cell);
        }
    }
    return box;
}

// In the sheet's own columns, so that their captions line up with the captions above and below.
int ReceiptProcessingWindow::BuildExtras(QGridLayout& grid, int row)
{
    std::vector<std::pair<QFrame*, QFrame*>> extraBoxes;
    for (const ProcessingExtra& extra : processing_.Kind().extras) {
        const QString name = Q(extra.field);
        QWidget* widget = nullptr;
        switch (extra.widget) {
        case ExtraWidget::Memo:
            // The empty name is replaced with the extra's field name below.
            widget = ReadOnlyMemo("", this);
            static_cast<QPlainTextEdit*>(widget)->setMaximumHeight(50);
            break;
        case ExtraWidget::YesNo:
            // Always disabled; Fill selects "是" for the value "1" and "否" for anything else.
            widget = new ChoiceGroup({"是", "否"}, this);
            widget->setEnabled(false);
            break;
        case ExtraWidget::Text: {
            auto* list = new QComboBox(this);
            list->setEditable(true);
            // Editable text extras can be changed only in red-letter mode.
            list->setEnabled(processing_.Mode() == ProcessingMode::RedLetter);
            widget = list;
            break;
        }
        case ExtraWidget::NegatedAmount:
            widget = Value(name);
            static_cast<QLabel*>(widget)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        }
        widget->setObjectName(name);
        // Fill and ApplyShowState look widgets up with at(), which throws for a field that is not
        // in this map.
        extras_[std::string(extra.field)] = widget;
        extraBoxes.push_back({CaptionBox(Q(extra.caption)), Box(widget)});
    }
    // Two to a row; the last one alone takes the whole row.
    const int count = static_cast<int>(extraBoxes.size());
    for (int at = 0; at < count; ++at) {
        const bool alone = at == count - 1 && at % 2 == 0;
        grid.addWidget(extraBoxes[at].first, row + at / 2, (at % 2) * 3);
        grid.addWidget(extraBoxes[at].second, row + at / 2, (at % 2) * 3 + 1, 1, alone ? 5 : 2);
    }
    // The next free row: row plus count halved and rounded up, so three extras give row + 2 and
    // none give row.
    return row + (count + 1) / 2;
}

void ReceiptProcessingWindow::BuildFoot(QGridLayout& grid, int row)
{
    capitals_ = Value(QStringLiteral("LabelCapitals"));
    amount_ = Value(QStringLiteral("LabelAmount"));
    amount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid.addWidget(CaptionBox(QStringLiteral("合计金额（大写）")), row, 0);
    grid.addWidget(Box(capitals_), row, 1, 1, 3);
    grid.addWidget(CaptionBox(QStringLiteral("（小写）￥")), row, 4);
    grid.addWidget(Box(amount_), row, 5);

    taxOffice_ = Value(QStringLiteral("LabelTaxOffice"));
    drawer_ = new QComboBox(this);
    drawer_->setObjectName(QStringLiteral("ComboBoxDrawer"));
    drawer_->setEditable(true);
    // The drawer's line edit shows DrawerMenu instead of the standard edit menu.
    drawer_->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(drawer_->lineEdit(), &QWidget::customContextMenuRequested, this, &ReceiptProcessingWindow::DrawerMenu);
    grid.addWidget(CaptionBox(QStringLiteral("主管税务机关")), row + 1, 0);
    grid.addWidget(Box(taxOffice_), row + 1, 1, 1, 3);
    grid.addWidget(CaptionBox(QStringLiteral("开票人")), row + 1, 4);
    grid.addWidget(Box(drawer_), row + 1, 5);

    reason_ = new MemoEdit(processing_.Kind().reasonLimit, FieldFilter::None, this);
    reason_->setObjectName(QStringLiteral("MemoReason"));
    reason_->setMaximumHeight(50);
    // Kept so ApplyShowState can hide the reason row in red-letter mode.
    reasonBoxes_ = {CaptionBox(QStringLiteral("作废原因")), Box(reason_)};
    grid.addWidget(reasonBoxes_[0], row + 2, 0);
    grid.addWidget(reasonBoxes_[1], row + 2, 1, 1, 5);
}

QLabel* ReceiptProcessingWindow::Value(const QString& name)
{
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setFont(paper::Song(10));
    label->setStyleSheet(QStringLiteral("color: #1a1a6e;"));
    return label;
}

void ReceiptProcessingWindow::Fill(const ReceiptView& view)
{
    title_->setText(QString::fromStdString(view.title));
    date_->setText(QStringLiteral("开票日期：") + QString::fromStdString(view.issueDate));
    // These labels were created by pair() under these object names.
    findChild<QLabel*>("LabelPayerName")->setText(QString::fromStdString(view.payerName));
    findChild<QLabel*>("LabelPayerId")->setText(QString::fromStdString(view.payerId));
    findChild<QLabel*>("LabelPayeeName")->setText(QString::fromStdString(view.payeeName));
    findChild<QLabel*>("LabelPayeeId")->setText(QString::fromStdString(view.payeeId));
    no_[0]->setText(QString::fromStdString(view.partOne));
    no_[1]->setText(QString::fromStdString(view.partTwo));
    no_[2]->setText(QString::fromStdString(view.partOne + view.partTwo));
    drawer_->setEditText(QString::fromStdString(view.drawer));
    ShowCodes(view);
    amount_->setText(QString::fromStdString(view.amount));
    capitals_->setText(QString::fromStdString(view.capitals));
    taxOffice_->setText(QString::fromStdString(view.taxOffice));
    // Lines beyond the shown rows are dropped.
    for (std::size_t row = 0; row < view.lines.size() && row < cells_.size(); ++row)
        for (std::size_t column = 0; column < view.lines[row].size(); ++column)
            cells_[row][column]->setText(QString::fromStdString(view.lines[row][column]));
    for (const auto& [field, value] : view.extras) {
        QWidget* widget = extras_.at(field);
        const QString text = QString::fromStdString(value);
        // The widget's type decides how the value is shown, matching the widget that BuildExtras
        // created for each kind of extra.
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            memo->setPlainText(text);
        else if (auto* group = qobject_cast<ChoiceGroup*>(widget))
            group->SetIndex(value == "1" ? 0 : 1);
        else if (auto* list = qobject_cast<QComboBox*>(widget))
            list->setEditText(text);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
    }
}

void ReceiptProcessingWindow::ShowCodes(const ReceiptView& view)
{
    codeLabel_->setText(QString::fromStdString(view.codeLabel));
    numberLabel_->setText(QString::fromStdString(view.numberLabel));
    codes_->setPlainText(Lines(view.codes));
    // An empty code text clears the picture instead of drawing an empty code.
    picture_->setPixmap(view.codeText.empty() ? QPixmap() : QrPicture(view.codeText));
}

void ReceiptProcessingWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // shown_ makes the show state apply only on the first show, not each time the dialog is shown
    // again.
    if (shown_)
        return;
    shown_ = true;
    guard_.Run([&] { ApplyShowState(); });
}

void ReceiptProcessingWindow::ApplyShowState()
{
    const ShowState state = processing_.Show();
    const bool red = processing_.Mode() == ProcessingMode::RedLetter;
    confirm_->setText(QString::fromStdString(state.confirmCaption));
    hint_->setText(QString::fromStdString(state.hint));
    for (QWidget* box : reasonBoxes_)
        box->setVisible(!red);
    if (red) {
        no_[0]->setText(QString::fromStdString(state.partOne));
        no_[1]->setText(QString::fromStdString(state.partTwo));
        no_[2]->setText(QString::fromStdString(state.partOne + state.partTwo));
        // Adding the first item to an empty editable combo selects it and changes the text, so the
        // drawer already filled in is saved and put back.
        const QString drawer = drawer_->currentText();
        for (const std::string& name : state.drawers)
            drawer_->addItem(QString::fromStdString(name));
        drawer_->setEditText(drawer);
        // In red-letter mode, leaving the drawer stores its name through RememberDrawer.
        leave_->Watch(drawer_);
        for (const auto& [field, values] : state.lists) {
            auto* list = static_cast<QComboBox*>(extras_.at(field));
            const QString shown = list->currentText();
            for (const std::string& value : values)
                list->addItem(QString::fromStdString(value));
            list->setEditText(shown);
        }
        return;
    }
    // In the other mode the NO. parts are locked, so OnLeft skips them even while they are
    // watched.
    for (QLineEdit* part : {no_[0], no_[1]}) {
        part->setReadOnly(true);
        part->setStyleSheet(QStringLiteral("color: #b01010; background: %1;").arg(paper::Locked));
    }
    culture_->setPlainText(Lines(state.advert));
    drawer_->setStyleSheet(QStringLiteral("background: %1;").arg(paper::Locked));
    drawer_->lineEdit()->setReadOnly(true);
    // The kind decides whether leaving the locked drawer still remembers the name (Grey) or
    // whether the drawer is disabled outright.
    switch (processing_.Kind().voidDrawer) {
    case VoidDrawer::GreyNoExit:
        break;
    case VoidDrawer::Grey:
        leave_->Watch(drawer_);
        break;
    case VoidDrawer::GreyDisabled:
        drawer_->setEnabled(false);
        break;
    }
}

void ReceiptProcessingWindow::OnLeft(QObject* widget)
{
    if (widget == drawer_) {
        RememberDrawer();
        return;
    }
    const int part = widget == no_[0] ? 1 : 2;
    QLineEdit* edit = no_[part - 1];
    if (edit->isReadOnly())
        return;
    // An invalid part takes the focus back and leaves the joined part unchanged.
    if (!processing_.PartValid(part, edit->text().toStdString())) {
        edit->setFocus();
        return;
    }
    no_[2]->setText(no_[0]->text().trimmed() + no_[1]->text().trimmed());
}

void ReceiptProcessingWindow::RememberDrawer()
{
    const QString name = drawer_->currentText();
    RememberChange change;
    // A failed step inside guard_ leaves the combo as it was.
    if (!guard_.Run([&] { change = names_->RememberDrawer(name.toStdString()); }))
        return;
    // The combo follows the stored list: dropFirst removes the oldest entry at index 0, and append
    // adds the name at the end; the edit text is restored afterwards because removing items can
    // change it.
    if (change.dropFirst && drawer_->count() > 0)
        drawer_->removeItem(0);
    if (change.append)
        drawer_->addItem(name);
    drawer_->setEditText(name);
}

void ReceiptProcessingWindow::DrawerMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("清除选中开票人记录"), this, [this] {
        const QString name = drawer_->currentText();
        if (!guard_.Run([&] { names_->ForgetDrawer(name.toStdString()); }))
            return;
        // With fewer than two entries, the combo is cleared, edit text included; otherwise only
        // the matching entry goes.
        if (drawer_->count() < 2)
            drawer_->clear();
        else if (const int index = drawer_->findText(name); index >= 0)
            drawer_->removeItem(index);
    });
    menu.addAction(QStringLiteral("清除所有开票人记录"), this, [this] {
        if (guard_.Run([&] { names_->ForgetAllDrawers(); }))
            drawer_->clear();
    });
    // Opens modally at the click point mapped from the line edit to screen coordinates.
    menu.exec(drawer_->lineEdit()->mapToGlobal(at));
}

void ReceiptProcessingWindow::Confirm()
{
    guard_.Run([&] {
        const RedLetterInput input{no_[0]->text().toStdString(), no_[1]->text().toStdString(),
                                   drawer_->currentText().toStdString()};
        const ProcessingOutcome out = processing_.Confirm(reason_->toPlainText().toStdString(), input);
        // Both flags are sticky, so Run still reports a change made by an earlier confirm.
        statusChanged_ = statusChanged_ || out.statusChanged;
        printed_ = printed_ || out.printed;
        // A field to fix takes the focus and ends this step, before closing or other updates.
        switch (out.focus) {
        case ProcessingField::PartOne:
            no_[0]->setFocus();
            return;
        case ProcessingField::PartTwo:
            no_[1]->setFocus();
            return;
        case ProcessingField::Drawer:
            drawer_->setFocus();
            return;
        case ProcessingField::None:
            break;
        }
        if (out.closeWindow) {
            accept();
            return;
        }
        // After an issue, the button is disabled so this window cannot confirm again.
        if (out.issued)
            confirm_->setEnabled(false);
        if (out.statusChanged)
            ShowCodes(out.issuedView);
        // The joined part is rebuilt from the trimmed parts, whatever the outcome.
        no_[2]->setText(no_[0]->text().trimmed() + no_[1]->text().trimmed());
    });
}

} // namespace kvnt
