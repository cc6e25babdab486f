/*
 * Builds the query panel that floats over a list window: a titled frame with a choice between one
 * date and a from/to range, three date pickers, and the query, hide and stay buttons in a grid.
 * Choosing a radio button enables only the pickers of that query type and re-emits typeChosen,
 * while the query and hide buttons are forwarded as signals. Query() reads the chosen type and
 * turns the picked dates into a ListQuery. Pressing anywhere on the frame records the grab point
 * and raises it, and a left-button move then drags it within its parent.
 */
#include "reports/ui/QueryPanel.h"

#include "foundation/Clock.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace kvnt {
namespace {

QDateEdit* DatePicker(const char* name, const QString& format, QWidget* parent)
{
    // The picker is parented to the panel, so Qt deletes it with the panel.
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(format);
    picker->setCalendarPopup(true);
    picker->setMinimumWidth(120);
    return picker;
}

std::string Text(const QDateEdit* picker)
{
    // Always the full ISO date, whatever the display format: a picker shown as "yyyy-MM" still
    // yields its day as well.
    return picker->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

} // namespace

QueryPanel::QueryPanel(const QString& dateLabel, const QString& dateFormat, QWidget* parent) : QFrame(parent)
{
    setObjectName("PanelQuery");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    // The move cursor marks the frame as draggable; the loop below gives the controls back the
    // arrow.
    setCursor(Qt::SizeAllCursor);
    setStyleSheet("#PanelQuery { background: #dfe9f6; border: 2px solid #2f5d9b; }"
                  "#PanelQuery QLabel#LabelQueryTitle { color: white; background: #2f5d9b; font-weight: bold;"
                  " padding: 3px; }");

    auto* title = new QLabel(QStringLiteral("输入查询条件"), this);
    title->setObjectName("LabelQueryTitle");
    byDate_ = new QRadioButton(QStringLiteral("按日期查询"), this);
    byDate_->setObjectName("RadioByDate");
    byRange_ = new QRadioButton(QStringLiteral("按日期区间查询"), this);
    byRange_->setObjectName("RadioByRange");
    date_ = DatePicker("DateDay", dateFormat, this);
    from_ = DatePicker("DateFrom", QStringLiteral("yyyy-MM-dd"), this);
    to_ = DatePicker("DateTo", QStringLiteral("yyyy-MM-dd"), this);
    auto* query = new QPushButton(QStringLiteral("查询"), this);
    query->setObjectName("ButtonQuery");
    query->setDefault(true);
    auto* hide = new QPushButton(QStringLiteral("隐藏"), this);
    hide->setObjectName("ButtonHide");
    stay_ = new QPushButton(QStringLiteral("始终前端显示"), this);
    stay_->setObjectName("ButtonStayInFront");
    stay_->setCheckable(true);
    for (QWidget* w : std::initializer_list<QWidget*>{byDate_, byRange_, date_, from_, to_, query, hide, stay_})
        w->setCursor(Qt::ArrowCursor);

    // Column 2 only holds the 12-pixel gap between the pickers and the buttons in column 3.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 0, 8, 8);
    grid->addWidget(title, 0, 0, 1, 4);
    grid->addWidget(byDate_, 1, 0, 1, 2);
    grid->addWidget(new QLabel(dateLabel, this), 2, 0);
    grid->addWidget(date_, 2, 1);
    grid->addWidget(byRange_, 3, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("查询日期起"), this), 4, 0);
    grid->addWidget(from_, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("查询日期止"), this), 5, 0);
    grid->addWidget(to_, 5, 1);
    grid->addWidget(query, 2, 3);
    grid->addWidget(hide, 4, 3);
    grid->addWidget(stay_, 5, 3);
    grid->setColumnMinimumWidth(2, 12);

    // Connected before byDate_ is checked, so the initial check already runs OnTypeChosen and
    // disables the range pickers.
    connect(byDate_, &QRadioButton::toggled, this, &QueryPanel::OnTypeChosen);
    connect(query, &QPushButton::clicked, this, &QueryPanel::queryClicked);
    connect(hide, &QPushButton::clicked, this, &QueryPanel::hideClicked);
    byDate_->setChecked(true);
    // The panel is placed by move rather than by a layout, so it takes its size from its own
    // layout hint here.
    adjustSize();
}

void QueryPanel::SetDates(const LocalDateTime& today)
{
    // All three pickers start on the same day; a month-format day picker shows only its month.
    const QDate date(today.year, today.month, today.day);
    for (QDateEdit* picker : {date_, from_, to_})
        picker->setDate(date);
}

void QueryPanel::OnTypeChosen()
{
    // The two radio buttons are exclusive, so one toggle of byDate_ covers both directions of a
    // switch.
    date_->setEnabled(!ByRange());
    from_->setEnabled(ByRange());
    to_->setEnabled(ByRange());
    emit typeChosen();
}

bool QueryPanel::ByRange() const
{
    return byRange_->isChecked();
}

ListQuery QueryPanel::Query() const
{
    // With the range chosen, the day picker is ignored, and with one date chosen, from_ and to_
    // are ignored.
    return ByRange() ? ListQuery::Range(Text(from_), Text(to_)) : ListQuery::Day(Text(date_));
}

bool QueryPanel::StaysInFront() const
{
    return stay_->isChecked();
}

void QueryPanel::SetStaysInFront(bool on)
{
    stay_->setChecked(on);
}

void QueryPanel::mousePressEvent(QMouseEvent* event)
{
    // The press point in the panel's own coordinates, kept as the drag offset for mouseMoveEvent.
    grab_ = event->position().toPoint();
    raise();
}

// Kept inside the window, so that it can always be reached again.
void QueryPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The new top-left corner: for a panel at (100,100) pressed at (10,5), a cursor now at (30,15)
    // gives (120,110).
    QPoint to = mapToParent(event->position().toPoint() - grab_);
    const QWidget* area = parentWidget();
    // For a parent 800 wide and a panel 300 wide, x stays in 0..500; max(0, …) keeps the upper
    // bound from going below 0 when the panel is wider than its parent.
    to.setX(std::clamp(to.x(), 0, std::max(0, area->width() - width())));
    to.setY(std::clamp(to.y(), 0, std::max(0, area->height() - height())));
    move(to);
}

} // namespace kvnt
