/*
 * Keeps a remarks memo to its filter and length: a key press is dropped whole when the filter
 * refuses Return/Enter or any printable character it carries, pasted text passes through
 * FilterText, and Limit trims the text after every change.
 */
#include "invoicing/ui/MemoEdit.h"

#include <QKeyEvent>
#include <QMimeData>

namespace kvnt {

MemoEdit::MemoEdit(int maxLength, FieldFilter filter, QWidget* parent)
    : QPlainTextEdit(parent), maxLength_(maxLength), filter_(filter)
{
    connect(this, &QPlainTextEdit::textChanged, this, &MemoEdit::Limit);
}

void MemoEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !FilterAccepts(filter_, U'\n'))
        return;
    for (char32_t c : event->text().toUcs4())
        if (c >= U' ' && !FilterAccepts(filter_, c))
            return;
    QPlainTextEdit::keyPressEvent(event);
}

void MemoEdit::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        insertPlainText(QString::fromStdString(FilterText(filter_, source->text().toStdString())));
}

void MemoEdit::Limit()
{
    // Line breaks of the rewrapping do not count against the length.
    const QString text = toPlainText();
    // With maxLength_ 5, "ab\ncdefg" becomes "ab\ncde"; a maxLength_ of zero or less means no
    // limit.
    if (maxLength_ <= 0 || QString(text).remove('\n').size() <= maxLength_)
        return;
    QString kept;
    int count = 0;
    for (QChar c : text) {
        if (c != '\n' && ++count > maxLength_)
            break;
        kept += c;
    }
    // Keeps setPlainText from re-entering Limit through textChanged.
    const QSignalBlocker block(this);
    setPlainText(kept);
    moveCursor(QTextCursor::End);
}

} // namespace kvnt
