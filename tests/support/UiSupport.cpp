/*
 * Finds text a user could not read whole, and widgets lying on each other, in a shown Qt window,
 * and runs that check on each window a window test opens. ClippedIn collects the window and its
 * visible descendants that belong to it. For each one it checks that its children keep apart,
 * measures labels, buttons, tab bars, horizontal headers and table cells against the room the
 * style gives their text, and checks that text-holding widgets stay inside every ancestor up to
 * the window. WindowTestApplication::notify starts this after a window's first Show has been
 * handled and its pending layouts delivered, then may save a screenshot. Each fault is one plain
 * line built from Name, Quoted and Size.
 */
#include "UiSupport.h"

#include "foundation/ui/WindowFonts.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace kvnt::test {
namespace {

// Dynamic property set on a window once it has been checked, so a later Show of the same window
// (after hiding it) does not check it again.
constexpr const char* CheckedMark = "kvnt_clipping_checked";

// Identifies a widget in fault lines as "class objectName"; when the object name is empty the line
// ends in a space after the class name.
QString Name(const QWidget& widget)
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget.metaObject()->className()), widget.objectName());
}

QString Quoted(const QString& text)
{
    // Newlines are escaped so that a fault stays on one line: a\nb is written as "a\nb" with a
    // literal backslash; the copy is needed because replace changes the string it works on.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")) + QLatin1Char('"');
}

QRect InWindow(const QWidget& widget, const QWidget& window)
{
    // The widget's rectangle in window coordinates, so rectangles of widgets at different depths
    // can be compared directly.
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

QString Size(const QRect& rect)
{
    return QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height());
}

// A button's caption as drawn: "&" marks the shortcut, "&&" is an ampersand.
QString Shown(QString caption)
{
    // The pair is parked as \x01 so the next step cannot strip it. For example, "Save && &Quit"
    // becomes "Save \x01 &Quit", then "Save \x01 Quit", then "Save & Quit".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    return caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The room the text takes in the font, broken into lines at word boundaries within the width
// when it wraps (a word longer than the width stays whole and sticks out).
QSize TextSize(const QFont& font, const QString& text, int width, bool wrap)
{
    const QFontMetrics metrics(font);
    const int flags = Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : 0);
    // The height of 1 << 20 leaves only the width as a limit. The width is kept at least 1 so that
    // a zero width (CheckHeader passes 0) still gives a valid rectangle. Without wrapping, the
    // width does not break the line at all.
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), flags, text).size();
}

void ExpectFits(QStringList& faults, const QWidget& widget, const QString& text, const QSize& needed,
                const QRect& room)
{
    // Either dimension counts: wrapped text that needs more lines than the room is tall is
    // reported through its height.
    if (needed.width() > room.width() || needed.height() > room.height())
        faults << QStringLiteral("%1: %2 needs %3 but has %4")
                      .arg(Name(widget), Quoted(text), Size(QRect(QPoint(), needed)), Size(room));
}

void CheckLabel(QStringList& faults, const QLabel& label)
{
    const QString text = label.text();
    if (text.isEmpty())
        return;
    // Rich text is laid out as a document, not in single font metrics, so the label's own hints
    // are used. When it wraps, that means the height it needs at its current width; otherwise its
    // size hint. Both are compared with the whole rect.
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        const QSize needed = label.wordWrap() ? QSize(label.width(), label.heightForWidth(label.width()))
                                              : label.sizeHint();
        ExpectFits(faults, label, text, needed, label.rect());
        return;
    }
    // Plain text gets the contents rect minus the margin on all four sides, and minus the indent
    // from the width only when the indent is positive.
    QRect room = label.contentsRect();
    const int margin = label.margin();
    room.adjust(margin, margin, -margin, -margin);
    if (label.indent() > 0)
        room.setWidth(room.width() - label.indent());
    ExpectFits(faults, label, text, TextSize(label.font(), text, room.width(), label.wordWrap()), room);
}

void CheckButton(QStringList& faults, const QAbstractButton& button)
{
    // Mnemonic marks are removed first, so "&OK" is measured as "OK"; a button with no caption
    // (icon only) has nothing to check.
    const QString text = Shown(button.text());
    if (text.isEmpty())
        return;
    // A tool button's size hint already holds its icon and text as the style arranges them, so it
    // is compared with the button's whole rect, unless the button shows only its icon.
    if (auto* tool = qobject_cast<const QToolButton*>(&button)) {
        if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
            ExpectFits(faults, button, text, tool->sizeHint(), tool->rect());
        return;
    }
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = text;
    // The style's content area for the button's kind; anything that is neither a check box nor a
    // radio button is measured as a push button.
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&button))
        contents = QStyle::SE_RadioButtonContents;
    const QRect room = button.style()->subElementRect(contents, &option, &button);
    QSize needed = TextSize(button.font(), text, room.width(), false);
    // An icon takes room on the text's line, counted as its width plus 4 pixels.
    if (!button.icon().isNull())
        needed.rwidth() += button.iconSize().width() + 4;
    ExpectFits(faults, button, text, needed, room);
}

void CheckTabs(QStringList& faults, const QTabBar& tabs)
{
    // Each visible tab is measured with an option set up as the bar would draw it, so the style
    // reports the text rectangle of that tab.
    for (int tab = 0; tab < tabs.count(); ++tab) {
        if (!tabs.isTabVisible(tab))
            continue;
        const QString text = Shown(tabs.tabText(tab));
        QStyleOptionTab option;
        option.initFrom(&tabs);
        option.rect = tabs.tabRect(tab);
        option.text = text;
        option.shape = tabs.shape();
        option.documentMode = tabs.documentMode();
        // A tab that sticks out of the bar is reported once as lying outside it and is not
        // measured.
        if (!tabs.rect().contains(option.rect)) {
            faults << QStringLiteral("%1: tab %2 lies outside the bar").arg(Name(tabs), Quoted(text));
            continue;
        }
        const QRect room = tabs.style()->subElementRect(QStyle::SE_TabBarTabText, &option, &tabs);
        ExpectFits(faults, tabs, text, TextSize(tabs.font(), text, room.width(), false), room);
    }
}

// Measured bold, as a header draws the sections of a selection, with the sort mark's room where
// it shows.
void CheckHeader(QStringList& faults, const QHeaderView& header)
{
    // Only horizontal headers with a model are checked; vertical headers are skipped.
    if (header.orientation() != Qt::Horizontal || !header.model())
        return;
    QFont bold = header.font();
    bold.setBold(true);
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    for (int section = 0; section < header.count(); ++section) {
        if (header.isSectionHidden(section))
            continue;
        const QString text = header.model()->headerData(section, Qt::Horizontal).toString();
        // The width passed is 0 because the title is measured on one line; the margin is added on
        // both sides.
        QSize needed = TextSize(bold, text, 0, false);
        needed.rwidth() += 2 * margin;
        // The sort indicator is counted as a square as tall as the header, plus one more margin.
        if (header.isSortIndicatorShown() && header.sortIndicatorSection() == section)
            needed.rwidth() += header.height() + margin;
        const QRect room(0, 0, header.sectionSize(section), header.height());
        // The height is capped at the header's height, so only a title that is too wide can fault.
        needed.setHeight(std::min(needed.height(), room.height()));
        ExpectFits(faults, header, text, needed, room);
    }
}

// The rows in view, each cell in the font and state it is drawn with (a current row may be bold).
void CheckCells(QStringList& faults, const QTableView& view)
{
    const QAbstractItemModel* model = view.model();
    if (!model)
        return;
    const QItemSelectionModel* selection = view.selectionModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Rows above the viewport (bottom at or above 0) and hidden rows are skipped; the loop
        // stops at the first row that starts below the viewport.
        const int top = view.rowViewportPosition(row);
        if (view.isRowHidden(row) || top + view.rowHeight(row) <= 0)
            continue;
        if (top >= view.viewport()->height())
            break;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            // Hidden columns and cells with empty display text are skipped.
            if (view.isColumnHidden(column) || index.data().toString().isEmpty())
                continue;
            QStyleOptionViewItem option;
            option.initFrom(view.viewport());
            option.font = view.font();
            option.rect = view.visualRect(index);
            if (selection && selection->isSelected(index))
                option.state |= QStyle::State_Selected;
            // The delegate is asked for the size it wants for this cell in its drawn state; only
            // the width is compared, so a tall cell never faults.
            const QSize needed = view.itemDelegateForIndex(index)->sizeHint(option, index);
            if (needed.width() > option.rect.width())
                faults << QStringLiteral("%1: cell %2 needs %3 but has %4")
                              .arg(Name(view), Quoted(index.data().toString()), Size(QRect(QPoint(), needed)),
                                   Size(option.rect));
        }
    }
}

// Inside a scroll area's viewport a widget may lie out of view: scrolling brings it in.
bool InScrolledArea(const QWidget& widget)
{
    // The walk starts at the parent: if some ancestor is the viewport of its parent scroll area,
    // the widget is scrolled content and may lie out of view.
    for (const QWidget* around = widget.parentWidget(); around; around = around->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(around->parentWidget());
        if (area && area->viewport() == around)
            return true;
    }
    return false;
}

void ExpectWithinAncestors(QStringList& faults, const QWidget& widget, const QWidget& window)
{
    if (InScrolledArea(widget))
        return;
    // Only the innermost ancestor that cuts the widget off is reported. The walk stops at the
    // window, whose own rect (origin 0,0) stands for it, so its parents are never compared.
    const QRect own = InWindow(widget, window);
    for (const QWidget* around = widget.parentWidget(); around; around = around->parentWidget()) {
        const QRect room = around == &window ? window.rect() : InWindow(*around, window);
        if (!room.contains(own)) {
            faults << QStringLiteral("%1 is cut off by %2").arg(Name(widget), Name(*around));
            return;
        }
        if (around == &window)
            return;
    }
}

// Widgets that lay out their own parts on each other (a tab page under its bar, an edit inside
// a combo box, a viewport between scroll bars) are Qt's business, not the window's.
bool PartsOverlapByDesign(const QWidget& parent)
{
    // Children of these kinds of widgets are not checked against each other.
    return qobject_cast<const QAbstractScrollArea*>(&parent) || qobject_cast<const QTabWidget*>(&parent) ||
           qobject_cast<const QComboBox*>(&parent) || qobject_cast<const QAbstractSpinBox*>(&parent);
}

void ExpectChildrenApart(QStringList& faults, const QWidget& parent)
{
    if (PartsOverlapByDesign(parent))
        return;
    // Children counted are direct widget children that are not windows of their own, are visible,
    // are not Qt's internal "qt_" parts and have a non-empty geometry.
    std::vector<const QWidget*> shown;
    for (const QObject* object : parent.children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child && !child->isWindow() && child->isVisible() && !child->objectName().startsWith(QStringLiteral("qt_")) &&
            !child->geometry().isEmpty())
            shown.push_back(child);
    }
    // Each pair is compared once in the parent's coordinates, so three children give three pairs.
    // Rectangles that only touch at an edge do not intersect.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults << QStringLiteral("%1 lies on %2").arg(Name(*shown[i]), Name(*shown[j]));
}

// With KVNT_SCREENSHOT_DIR set, every window as it opens: PROGRAM-WINDOW-N.png.
void KeepOpening(QWidget& window)
{
    // One counter for the whole process. It only grows when the variable is set, because the
    // return comes before the increment.
    static int opened = 0;
    if (qEnvironmentVariableIsEmpty("KVNT_SCREENSHOT_DIR"))
        return;
    // Without an object name the class name is used; section("::", -1) drops any namespace, so
    // a::b::Form becomes Form.
    const QString name = window.objectName().isEmpty() ? QString::fromLatin1(window.metaObject()->className())
                                                       : window.objectName();
    const QString file = QStringLiteral("%1-%2-%3.png")
                             .arg(QCoreApplication::applicationName(), name.section(QStringLiteral("::"), -1))
                             .arg(++opened);
    Screenshot(window, qPrintable(file));
}

} // namespace

QStringList ClippedIn(const QWidget& window)
{
    QStringList faults;
    // The window itself comes first. After it come the descendants that would be visible with it
    // and are not themselves windows or inside a nested window.
    QList<const QWidget*> widgets{&window};
    for (const QWidget* widget : window.findChildren<QWidget*>())
        if (!widget->isWindow() && widget->isVisibleTo(&window) && widget->window() == &window)
            widgets << widget;
    for (const QWidget* widget : widgets) {
        ExpectChildrenApart(faults, *widget);
        // Only labels, buttons, tab bars and headers count as holding text, and only they are
        // checked against their ancestors. A table view's cells are checked separately.
        bool holdsText = true;
        if (auto* label = qobject_cast<const QLabel*>(widget))
            CheckLabel(faults, *label);
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            CheckButton(faults, *button);
        else if (auto* tabs = qobject_cast<const QTabBar*>(widget))
            CheckTabs(faults, *tabs);
        else if (auto* header = qobject_cast<const QHeaderView*>(widget))
            CheckHeader(faults, *header);
        else
            holdsText = false;
        if (auto* grid = qobject_cast<const QTableView*>(widget))
            CheckCells(faults, *grid);
        if (holdsText && widget != &window)
            ExpectWithinAncestors(faults, *widget, window);
    }
    return faults;
}

void ExpectNothingClipped(QWidget* window)
{
    // Records a test failure with the window's name and size and one indented line per fault; with
    // no faults nothing is reported.
    const QStringList faults = ClippedIn(*window);
    if (!faults.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("%1 at %2 shows text cut off or widgets on each other:\n  %3")
                                    .arg(Name(*window), Size(window->rect()), faults.join(QStringLiteral("\n  ")))),
                     __FILE__, __LINE__);
}

WindowTestApplication::WindowTestApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The fonts are set before any window exists, so every measurement uses the fonts the programs
    // themselves set.
    UseWindowFonts();
}

// After the window's own show handler has filled it, and its layouts have taken in what that
// changed, as the event loop would before the first paint.
bool WindowTestApplication::notify(QObject* receiver, QEvent* event)
{
    const bool shown = event->type() == QEvent::Show;
    // The normal handling runs first, so the window's own show handler has already filled it.
    const bool handled = QApplication::notify(receiver, event);
    // A QPointer, because delivering posted events below can delete the window; it is tested again
    // after the loop.
    QPointer<QWidget> window = shown ? qobject_cast<QWidget*>(receiver) : nullptr;
    if (!window || !window->isWindow() || window->property(CheckedMark).toBool())
        return handled;
    const Qt::WindowType type = window->windowType();
    // Popups and tool tips are not checked.
    if (type == Qt::Popup || type == Qt::ToolTip)
        return handled;
    // The window is marked before events are flushed, so a Show delivered during the flush does
    // not start a second check.
    window->setProperty(CheckedMark, true);
    // Each pass can post new layout requests for enclosing layouts, so up to four rounds are
    // delivered before measuring.
    for (int pass = 0; pass < 4; ++pass)
        sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!window)
        return handled;
    ExpectNothingClipped(window);
    KeepOpening(*window);
    return handled;
}

} // namespace kvnt::test
