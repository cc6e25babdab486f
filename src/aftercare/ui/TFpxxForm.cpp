/*
 * A dialog from which an issued invoice is sent on for red-letter or void processing. The list_
 * data set backs a DataSetModel, which the grid shows through a sort proxy. LocalQuery fills list_
 * from local data by kind and date range. ServerQuery is enabled only in exact mode; it fetches
 * one invoice, by NO code or by code and number, into main_ and detail_ and rebuilds list_ from
 * them. Process takes the current row, fetches its invoice again unless exact mode is on, checks
 * that main_ names that same invoice, and hands it to the opener; the row is removed when the
 * opener reports a change. OpenCopy opens the row's archived PDF copy.
 */
#include "aftercare/ui/TFpxxForm.h"

#include "aftercare/BureauCall.h"
#include "aftercare/ui/LookupFooter.h"
#include "foundation/Clock.h"
#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "foundation/ui/DataSetModel.h"
#include "printing/InvoiceArchive.h"
#include "foundation/ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpressionValidator>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace kvnt {
namespace {

constexpr const char* NoKindText = "请选择发票种类！";
constexpr int FirstColumnWidth = 220;
constexpr int ColumnWidth = 150;
constexpr int WidenedRoom = 40;  // for columns that widen to their content
const int PanelWidths[] = {250, 250, 50};

const char* const Hints[] = {
    "提示： 1、选择发票种类，同时选择开票日期起、止时间后，点击【提取信息】按钮，获取到该种类发票在选择日期范围内的已开发"
    "票记录列表。在列表中选择一条发票记录，可进行红字或作废处理。",
    "       2、如果由于某种原因造成本地数据丢失，可通过输入发票代码和发票号码的方式进行红字或作废处理。（此时也需要选择发"
    "票名称、并勾选【按照代码号码查询】前的选择框）。",
    "       3、如果是离线开具的发票，请在上传24小时之后再进行【作废】和【红字】。",
};

// Rows alternate between the menu bar's colour and silver; the current row is bold green on
// the inactive caption's gradient; every cell has a dark green rule at its bottom and right.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Sized for the current row's bold font, which any row may become.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Measuring in the selected state gives every row the height of the bold 10-point font, so
        // rows keep their size when the selection moves.
        QStyleOptionViewItem current(option);
        current.state |= QStyle::State_Selected;
        return QStyledItemDelegate::sizeHint(current, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The item's text, alignment and font come from initStyleOption on a copy; the background
        // and the text are painted by hand rather than by the style.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        // The gradient spans each cell's own rect, so for the selected row it starts again in
        // every column.
        if (selected) {
            QLinearGradient gradient(option.rect.topLeft(), option.rect.topRight());
            gradient.setColorAt(0, QColor(0xbf, 0xcd, 0xdb));
            gradient.setColorAt(1, QColor(0xf4, 0xf7, 0xfc));
            painter->fillRect(option.rect, gradient);
        } else {
            // Even rows (0, 2, …) are light grey and odd rows are silver. The index belongs to the
            // proxy, so the stripes follow the sorted order.
            painter->fillRect(option.rect, index.row() % 2 == 0 ? QColor(0xf0, 0xf0, 0xf0) : QColor(0xc0, 0xc0, 0xc0));
        }
        painter->setFont(item.font);
        painter->setPen(selected ? QColor(0x00, 0x80, 0x00) : option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(TextMargin, 0, -TextMargin, 0), static_cast<int>(item.displayAlignment),
                          item.text);
        // Each cell draws only its bottom and right rules; neighbouring cells together make the
        // grid lines that setShowGrid(false) turns off.
        painter->setPen(QColor(0x00, 0x64, 0x00));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the selected row becomes bold at point size 10; other rows keep the view's font.
        if (option->state & QStyle::State_Selected) {
            option->font.setBold(true);
            option->font.setPointSize(10);
        }
    }

private:
    static constexpr int TextMargin = 2;
};

// A digit edit whose [0-9]* validator also accepts empty text, so callers must check for blanks
// themselves. maxLength caps the length.
QLineEdit* NumberEdit(const char* name, int maxLength, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// Today's date comes from the injected clock, not from QDate, so both date edits start on the
// clock's day.
QDate Today(const Clock& clock)
{
    const LocalDateTime now = clock.Now();
    return {now.year, now.month, now.day};
}

} // namespace

TFpxxForm::TFpxxForm(AftercarePorts ports, Opener opener, QWidget* parent)
    : QDialog(parent), p_(ports), opener_(std::move(opener)),
      openFile_([](const std::string& path) {
          // openFile_ opens a path with the desktop's default handler and reports whether that
          // succeeded; OpenCopy goes through it.
          return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
      }),
      guard_(ports.log, ports.prompter, "发票信息"), lookup_(ports)
{
    setObjectName(QStringLiteral("TFpxxForm"));
    setWindowTitle(QStringLiteral("发票信息"));

    std::vector<DataSetModel::Column> columns;
    for (const std::string& name : LookupColumns())
        columns.push_back({name, Q(name), Qt::AlignCenter});
    // The model is built on list_. Every change to list_ below is followed by a Reload so that the
    // grid shows it.
    model_ = new DataSetModel(list_, std::move(columns), this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("GridList"));
    grid_->setModel(proxy_);
    grid_->setSortingEnabled(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setItemDelegate(new RowDelegate(grid_));
    grid_->setShowGrid(false);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid_->verticalHeader()->hide();
    footer_ = new LookupFooter(*grid_, this);

    auto* red = new QPushButton(QStringLiteral("红字处理"), this);
    red->setObjectName(QStringLiteral("BtnRed"));
    auto* invalid = new QPushButton(QStringLiteral("  作废处理  "), this);
    invalid->setObjectName(QStringLiteral("BtnVoid"));
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("BtnReturn"));
    auto* copy = new QPushButton(QStringLiteral("查看PDF副本"), this);
    copy->setObjectName(QStringLiteral("BtnPdfCopy"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(red);
    buttons->addWidget(invalid);
    buttons->addWidget(back);

    auto* hints = new QPlainTextEdit(this);
    hints->setObjectName(QStringLiteral("MemoHint"));
    hints->setReadOnly(true);
    hints->setStyleSheet(QStringLiteral("color: red;"));
    hints->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const char* hint : Hints)
        hints->appendPlainText(QString::fromUtf8(hint));
    // The three hints whole, each on its line.
    hints->setFixedHeight(QFontMetrics(hints->font()).lineSpacing() * static_cast<int>(std::size(Hints)) +
                          2 * (static_cast<int>(hints->document()->documentMargin()) + hints->frameWidth()) + 2);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    status->setSizeGripEnabled(false);
    // Three panels, addressed 1 to 3 through SetStatus. Only the third stretches; it names the
    // invoice being worked on.
    for (int panel = 0; panel < 3; ++panel) {
        status_[panel] = new QLabel(status);
        status_[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel + 1));
        status_[panel]->setMinimumWidth(PanelWidths[panel]);
        status->addWidget(status_[panel], panel == 2 ? 1 : 0);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildQueryBar());
    layout->addWidget(BuildExactBar());
    layout->addWidget(grid_, 1);
    // Spacing applies to the whole layout even though it is set after the grid, so every part sits
    // flush apart from the 6-pixel gap below the footer.
    layout->setSpacing(0);
    layout->addWidget(footer_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->addWidget(hints);
    layout->addWidget(status);

    connect(red, &QPushButton::clicked, this, [this] { Process(ProcessingMode::RedLetter); });
    connect(invalid, &QPushButton::clicked, this, [this] { Process(ProcessingMode::Void); });
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy, &QPushButton::clicked, this, &TFpxxForm::OpenCopy);
    // This first ShowList has an empty source: it sets the column widths and the 总计 footer before
    // the dialog is sized, and leaves the status panels blank.
    ShowList("", "");
    // The dialog starts in list mode, with the local query on and the server query and tabs off.
    SetExact(false);
    // Every column at its width beside the scroll bar, so that the total shows without scrolling.
    const QMargins margins = layout->contentsMargins();
    resize(grid_->horizontalHeader()->length() + 2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width() +
               margins.left() + margins.right() + WidenedRoom,
           680);
}

QWidget* TFpxxForm::BuildQueryBar()
{
    auto* bar = new QWidget(this);
    kind_ = new QComboBox(bar);
    kind_->setObjectName(QStringLiteral("ComboBoxKind"));
    kind_->setMinimumWidth(260);
    for (const KindChoice& choice : KindChoices(p_.store))
        kind_->addItem(Q(choice.name), Q(choice.code));
    // No kind is selected at first, so Kind() stays empty until the user picks one.
    kind_->setCurrentIndex(-1);
    auto dateEdit = [&](const char* name) {
        auto* edit = new QDateEdit(Today(p_.clock), bar);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        return edit;
    };
    from_ = dateEdit("DateStart");
    to_ = dateEdit("DateEnd");
    localQuery_ = new QPushButton(QStringLiteral("提取信息"), bar);
    localQuery_->setObjectName(QStringLiteral("BtnLocalQuery"));
    connect(localQuery_, &QPushButton::clicked, this, &TFpxxForm::LocalQuery);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("发票种类"), bar));
    row->addWidget(kind_);
    row->addWidget(new QLabel(QStringLiteral("开票日期起"), bar));
    row->addWidget(from_);
    row->addWidget(new QLabel(QStringLiteral("开票日期止"), bar));
    row->addWidget(to_);
    row->addWidget(localQuery_);
    row->addStretch();
    return bar;
}

QWidget* TFpxxForm::BuildExactBar()
{
    auto* bar = new QWidget(this);
    exact_ = new QCheckBox(QStringLiteral("精确查询"), bar);
    exact_->setObjectName(QStringLiteral("CheckBoxExact"));
    exact_->setToolTip(QStringLiteral("手动输入待处理发票代码及号码"));
    connect(exact_, &QCheckBox::toggled, this, &TFpxxForm::SetExact);

    tabs_ = new QTabWidget(bar);
    tabs_->setObjectName(QStringLiteral("TabSearch"));
    // Each tab holds two digit edits. ServerQuery reads the tab index: 0 means by NO code and 1
    // means by code and number.
    auto page = [&](const QString& caption, QLineEdit*& first, const char* firstName, int firstMax,
                    const QString& firstCaption, QLineEdit*& second, const char* secondName, int secondMax,
                    const QString& secondCaption) {
        auto* widget = new QWidget(tabs_);
        first = NumberEdit(firstName, firstMax, widget);
        second = NumberEdit(secondName, secondMax, widget);
        auto* row = new QHBoxLayout(widget);
        row->addWidget(new QLabel(firstCaption, widget));
        row->addWidget(first);
        row->addWidget(new QLabel(secondCaption, widget));
        row->addWidget(second);
        row->addStretch();
        tabs_->addTab(widget, caption);
    };
    page(QStringLiteral("按照NO码查询"), no1_, "EditNo1", 12, QStringLiteral("NO码一"), no2_, "EditNo2", 8,
         QStringLiteral("NO码二"));
    page(QStringLiteral("按照发票代码号码查询"), code_, "EditCode", 12, QStringLiteral("发票代码"), number_,
         "EditNumber", 8, QStringLiteral("发票号码"));
    serverQuery_ = new QPushButton(QStringLiteral("查询"), bar);
    serverQuery_->setObjectName(QStringLiteral("BtnServerQuery"));
    connect(serverQuery_, &QPushButton::clicked, this, &TFpxxForm::ServerQuery);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(exact_);
    row->addWidget(tabs_, 1);
    row->addWidget(serverQuery_);
    return bar;
}

std::string TFpxxForm::Kind() const
{
    // An unselected combo (index -1) gives an empty kind, which ServerQuery and RunProcess reject
    // with NoKindText.
    return kind_->currentIndex() < 0 ? std::string() : kind_->currentData().toString().toStdString();
}

std::string TFpxxForm::KindName() const
{
    return kind_->currentText().toStdString();
}

void TFpxxForm::SetStatus(int panel, const QString& text)
{
    // Panels are numbered from 1, so SetStatus(3, …) writes status_[2]; only 1 to 3 are valid.
    status_[panel - 1]->setText(text);
}

QString TFpxxForm::StatusPanel(int panel) const
{
    return status_[panel - 1]->text();
}

QString TFpxxForm::FooterText(int column) const
{
    return footer_->Text(column);
}

void TFpxxForm::SetExact(bool on)
{
    localQuery_->setEnabled(!on);
    serverQuery_->setEnabled(on);
    tabs_->setEnabled(on);
    // Leaving exact mode empties all four edits, so the next exact query starts from blank fields.
    if (!on)
        for (QLineEdit* edit : {no1_, no2_, code_, number_})
            edit->clear();
}

void TFpxxForm::ShowList(const char* source, const std::string& amountFooter)
{
    // Reload comes first so that sizeHintForColumn measures the new rows. Each column is at least
    // 220 pixels wide (the first) or 150 (the rest) and widens to fit its content.
    model_->Reload();
    QStringList footer;
    for (std::size_t column = 0; column < LookupColumns().size(); ++column) {
        const int c = static_cast<int>(column);
        grid_->setColumnWidth(c, std::max(c == 0 ? FirstColumnWidth : ColumnWidth,
                                          static_cast<QAbstractItemView*>(grid_)->sizeHintForColumn(c)));
        footer << QString();
    }
    // Column 1 carries the 总计 caption and the last column carries the amount that was passed in.
    footer[1] = QStringLiteral("总计");
    footer.back() = Q(amountFooter);
    footer_->SetTexts(footer);
    // An empty source, as at construction, leaves the status panels untouched.
    if (*source) {
        SetStatus(1, QStringLiteral("查询操作"));
        SetStatus(2, QString::fromUtf8(source));
    }
}

void TFpxxForm::LocalQuery()
{
    guard_.Run([&] {
        // Both dates go to the lookup as yyyy-MM-dd. On a false return, ShowList is skipped and
        // the grid is not reloaded.
        if (!lookup_.LocalQuery(Kind(), from_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
                                to_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(), list_))
            return;
        // Here the footer is ListTotal formatted by PlainFen, whereas ServerQuery shows row 0's
        // 开票金额.
        ShowList("查询本地数据", PlainFen(ListTotal(list_)));
    });
}

void TFpxxForm::ServerQuery()
{
    guard_.Run([&] {
        if (Kind().empty()) {
            p_.prompter.ShowWarning(NoKindText);
            return;
        }
        // Tab 0 sends the two NO codes with flag "0"; tab 1 sends the invoice code and number with
        // flag "1".
        const bool byNo = tabs_->currentIndex() == 0;
        QLineEdit* first = byNo ? no1_ : code_;
        QLineEdit* second = byNo ? no2_ : number_;
        // First is checked before second, so on tab 1 an empty code is reported before an empty
        // number; on tab 0 either blank asks for the NO code.
        for (QLineEdit* edit : {first, second}) {
            if (Trim(edit->text().toStdString()).empty()) {
                p_.prompter.ShowWarning(byNo ? "请输入NO码！" : edit == code_ ? "请输入发票代码！" : "请输入发票号码！");
                edit->setFocus();
                return;
            }
        }
        const std::string code = Trim(first->text().toStdString());
        const std::string number = Trim(second->text().toStdString());
        // A failed fetch has said why; the list stays as it was.
        if (lookup_.getReceiptinfo(Kind(), code, byNo ? "0" : "1", number, main_, detail_) != FetchResult::Loaded)
            return;
        // A fetch that loaded but has no rows means the server has no such invoice, and the list
        // stays as it was.
        if (main_.RowCount() == 0) {
            p_.prompter.InfoLine("★无此发票，请确认你输入的信息是否正确！");
            return;
        }
        // list_ is rebuilt from main_ under the kind's display name, replacing any local result.
        InvoiceLookup::ServerList(KindName(), main_, list_);
        ShowList("查询服务器数据", list_.Text(0, "开票金额"));
        p_.prompter.InfoLine("★从服务器端下载发票信息成功！");
        SetStatus(3, Q("您正在操作发票代码为【" + code + "】发票号码为【" + number + "】的" + KindName()));
    });
}

int TFpxxForm::CurrentRow() const
{
    const QModelIndex current = proxy_->mapToSource(grid_->currentIndex());
    // The proxy index is mapped back because list_ is in source order. Without a current index the
    // first row is used, and -1 comes only from an empty list.
    return current.isValid() ? current.row() : (list_.RowCount() ? 0 : -1);
}

void TFpxxForm::Process(ProcessingMode mode)
{
    // The second callback given to guard_.Run writes 加载作废发票信息失败 and ignores its text argument.
    guard_.Run([&] { RunProcess(mode); }, [&](const std::string&) { p_.prompter.InfoLine("加载作废发票信息失败"); });
}

void TFpxxForm::RunProcess(ProcessingMode mode)
{
    // An empty list returns silently, so CurrentRow cannot be -1 below.
    if (list_.RowCount() == 0)
        return;
    if (Kind().empty()) {
        p_.prompter.ShowWarning(NoKindText);
        return;
    }
    const int row = CurrentRow();
    const std::string code = list_.Text(static_cast<std::size_t>(row), "发票代码");
    const std::string number = list_.Text(static_cast<std::size_t>(row), "发票号码");
    SetStatus(3, Q("您正在操作发票代码为【" + code + "】发票号码为【" + number + "】的" + KindName()));
    // In exact mode, main_ and detail_ already hold what ServerQuery fetched. Otherwise the row's
    // invoice is fetched by code and number with flag "1".
    if (!exact_->isChecked() &&
        lookup_.getReceiptinfo(Kind(), code, "1", number, main_, detail_) != FetchResult::Loaded)
        return;
    // Only the selected row's invoice is handed on: the window and the request must name the same one.
    if (!InvoiceLookup::Holds(main_, Kind(), code, number)) {
        p_.prompter.InfoLine(Timed("★加载发票信息失败，请确认您提供的信息是否正确！  --", p_.clock));
        return;
    }
    // When returnYORN gives true, processing stops before the status panel and the opener.
    if (lookup_.returnYORN(mode, main_))
        return;
    SetStatus(1, QStringLiteral("发票作废处理操作"));
    // row is a source index, so when the opener reports a change the row is deleted from list_ and
    // the model is reloaded.
    if (opener_({mode, Kind(), code, number}, main_, detail_)) {
        list_.DeleteRow(static_cast<std::size_t>(row));
        model_->Reload();
    }
}

void TFpxxForm::OpenCopy()
{
    guard_.Run([&] {
        const int row = CurrentRow();
        // -1 means an empty list, which has no copy to open.
        if (row < 0)
            return;
        const auto r = static_cast<std::size_t>(row);
        const std::string path = archive::PathOf(
            p_.login.ProgramDir,
            archive::CopyPlaceOf(list_.Text(r, "发票代码"), list_.Text(r, "发票号码"), list_.Text(r, "开票日期")));
        std::error_code ec;
        // is_regular_file with an error_code does not throw; an unreadable path gives false and
        // gets the same warning as a missing file.
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
            p_.prompter.ShowWarning("没有这张发票的PDF副本。在“打印调试”中选中保存PDF副本后，打印的发票才会留下副本；"
                                    "此前的发票可用 kvnt print --month 补写。");
            return;
        }
        if (!openFile_(path))
            p_.prompter.ShowWarning("PDF副本无法打开：" + path);
    });
}

} // namespace kvnt
