#include "invoicing/ui/DetailLinesGrid.h"

#include "invoicing/ui/FieldValidator.h"
#include "invoicing/ui/PaperStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace kvnt {

namespace {

QFrame* Framed(QWidget* content, QWidget* parent)
{
    return paper::Cell(content, parent, 28, QMargins(2, 1, 2, 1));
}

} // namespace

DetailLinesGrid::DetailLinesGrid(const PageFields& page, int lineCount, QWidget* parent)
    : QWidget(parent), page_(page)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* selectCaption = new QLabel(QStringLiteral("选"), this);
    selectCaption->setProperty("caption", true);
    selectCaption->setAlignment(Qt::AlignCenter);
    grid->addWidget(Framed(selectCaption, this), 0, 0);
    for (std::size_t c = 0; c < page.columns.size(); ++c) {
        const LineColumn& column = page.columns[c];
        auto* caption = new QLabel(QString::fromStdString(column.caption), this);
        caption->setProperty("caption", true);
        caption->setAlignment(Qt::AlignCenter);
        if (column.role == LineRole::Nature) {
            natureCaption_ = caption;
            caption->setToolTip(QStringLiteral("双击选择款项性质"));
            // The caption's double clicks reach eventFilter, which reports them as
            // natureCaptionDoubleClicked.
            caption->installEventFilter(this);
        }
        // Grid columns are one to the right of the page columns because column 0 holds the check
        // boxes; each column stretches by its own weight.
        grid->addWidget(Framed(caption, this), 0, static_cast<int>(c) + 1);
        grid->setColumnStretch(static_cast<int>(c) + 1, column.stretch);
    }

    for (int line = 1; line <= lineCount; ++line) {
        auto* check = new QCheckBox(this);
        check->setObjectName(QString::fromStdString(page.checkPrefix) + QString::number(line));
        checks_.push_back(check);
        grid->addWidget(Framed(check, this), line, 0, Qt::AlignCenter);
        std::vector<QLineEdit*> row;
        for (std::size_t c = 0; c < page.columns.size(); ++c) {
            QLineEdit* edit = MakeCell(page.columns[c], line);
            row.push_back(edit);
            grid->addWidget(Framed(edit, this), line, static_cast<int>(c) + 1);
        }
        cells_.push_back(row);
        // Each check box captures its own line number, so it locks its own row before listeners
        // hear the new state.
        connect(check, &QCheckBox::toggled, this, [this, line](bool on) {
            ApplyLock(line);
            emit lineToggled(line, on);
        });
    }
    // Runs only after every row exists, since Reset walks all lines and closes all but the first.
    Reset();
}

QLineEdit* DetailLinesGrid::MakeCell(const LineColumn& column, int line)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromStdString(column.prefix) + QString::number(line));
    edit->setFont(paper::Song(10));
    // A length of zero or less keeps the line edit's own default limit.
    if (column.maxLength > 0)
        edit->setMaxLength(column.maxLength);
    // Refuses any text holding a character the column's filter rejects, typed or pasted alike.
    edit->setValidator(new FieldValidator(column.filter, edit));
    switch (column.role) {
    case LineRole::Amount:
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        connect(edit, &QLineEdit::textChanged, this, [this, line] { emit amountChanged(line); });
        break;
    case LineRole::Area:
    case LineRole::Price: {
        const LineRole role = column.role;
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Area and price share one signal, which carries the role to tell them apart.
        connect(edit, &QLineEdit::textChanged, this, [this, line, role] { emit areaOrPriceChanged(line, role); });
        break;
    }
    case LineRole::Nature:
        // Nature cells are never typed into here; their double clicks go through eventFilter and
        // out as natureDoubleClicked.
        edit->installEventFilter(this);
        break;
    case LineRole::Text:
    case LineRole::IndustryName:
        break;
    }
    return edit;
}

QCheckBox* DetailLinesGrid::Check(int line) const
{
    return checks_.at(line - 1);
}

QLineEdit* DetailLinesGrid::Cell(int line, LineRole role) const
{
    // Takes the first column with that role, so if two columns share a role only the first is ever
    // returned.
    for (std::size_t c = 0; c < page_.columns.size(); ++c)
        if (page_.columns[c].role == role)
            return cells_.at(line - 1)[c];
    return nullptr;
}

const std::vector<QLineEdit*>& DetailLinesGrid::CellsOf(int line) const
{
    return cells_.at(line - 1);
}

bool DetailLinesGrid::IsChecked(int line) const
{
    return Check(line)->isChecked();
}

void DetailLinesGrid::SetChecked(int line, bool checked)
{
    Check(line)->setChecked(checked);
    ApplyLock(line);
}

void DetailLinesGrid::ApplyLock(int line)
{
    const bool open = IsChecked(line);
    const std::vector<QLineEdit*>& row = cells_.at(line - 1);
    for (std::size_t c = 0; c < row.size(); ++c) {
        QLineEdit* edit = row[c];
        const LineRole role = page_.columns[c].role;
        // A closed line loses its text; with lockByDisabling it is also disabled, otherwise it
        // only becomes read-only. Industry-name and nature cells stay read-only even on an open
        // line.
        if (!open)
            edit->clear();
        if (page_.lockByDisabling)
            edit->setEnabled(open);
        // Names shown beside the line and the payment nature are never typed into.
        const bool typed = role != LineRole::IndustryName && role != LineRole::Nature;
        edit->setReadOnly(!open || !typed);
        edit->setProperty("locked", !open);
        // The locked property feeds the style sheet, and unpolish followed by polish makes the
        // style read the changed property again.
        edit->style()->unpolish(edit);
        edit->style()->polish(edit);
    }
}

void DetailLinesGrid::Reset()
{
    for (int line = 1; line <= LineCount(); ++line) {
        for (QLineEdit* edit : CellsOf(line))
            edit->clear();
        SetChecked(line, line == 1);
    }
}

std::vector<std::string> DetailLinesGrid::Amounts() const
{
    std::vector<std::string> amounts;
    // One text per line in line order; closed lines give empty texts because locking clears them.
    for (int line = 1; line <= LineCount(); ++line)
        amounts.push_back(Cell(line, LineRole::Amount)->text().toStdString());
    return amounts;
}

void DetailLinesGrid::SetNatureEditable(int line, bool editable)
{
    // Does nothing on a page without a nature column; toggling the line also makes the cell
    // read-only again through ApplyLock.
    if (QLineEdit* nature = Cell(line, LineRole::Nature))
        nature->setReadOnly(!editable);
}

bool DetailLinesGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Only double clicks are handled; every other event goes on to the watched widget.
    if (event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (watched == natureCaption_) {
        emit natureCaptionDoubleClicked();
        return true;
    }
    // Scans each line's nature cell to learn which line was clicked; an object matching none lets
    // the event through.
    for (int line = 1; line <= LineCount(); ++line)
        if (watched == Cell(line, LineRole::Nature)) {
            emit natureDoubleClicked(line);
            return true;
        }
    return false;
}

} // namespace kvnt
