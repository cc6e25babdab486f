/*
 * Creates the widget for a page field according to its kind, names it after the field and gives it
 * the common font. It also reads, writes and clears any such widget without knowing its kind,
 * probing the widget's type with qobject_cast. Plain edits and the line edit of an editable combo
 * share the field's length limit and filter; lookups and radio groups take no typed text.
 */
#include "invoicing/ui/FieldWidgets.h"

#include "invoicing/ui/ChoiceGroup.h"
#include "invoicing/ui/FieldValidator.h"
#include "invoicing/ui/MemoEdit.h"
#include "invoicing/ui/PaperStyle.h"

#include <QComboBox>
#include <QLineEdit>

namespace kvnt {

namespace {

void Limit(QLineEdit* edit, const PageField& pageField)
{
    if (pageField.maxLength > 0)
        edit->setMaxLength(pageField.maxLength);
    // The filter is set even when no length is given, so every typed field is filtered.
    edit->setValidator(new FieldValidator(pageField.filter, edit));
}

QWidget* Make(const PageField& pageField, QWidget* parent)
{
    switch (pageField.kind) {
    case FieldKind::Edit: {
        auto* edit = new QLineEdit(parent);
        Limit(edit, pageField);
        if (pageField.filter == FieldFilter::Money)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return edit;
    }
    case FieldKind::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // Typed text never becomes a new entry of the combo's list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        Limit(combo->lineEdit(), pageField);
        return combo;
    }
    case FieldKind::Lookup: {
        auto* combo = new QComboBox(parent);
        combo->setMinimumContentsLength(8);
        return combo;
    }
    case FieldKind::Memo:
        return new MemoEdit(pageField.maxLength, pageField.filter, parent);
    case FieldKind::Radio:
        return new ChoiceGroup(pageField.options, parent);
    }
    return nullptr;
}

} // namespace

QWidget* MakeField(const PageField& pageField, QWidget* parent)
{
    QWidget* field = Make(pageField, parent);
    field->setObjectName(QString::fromStdString(pageField.name));
    field->setFont(paper::Song(10));
    return field;
}

QString FieldText(const QWidget* field)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(field))
        return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(field))
        return memo->toPlainText();
    if (auto* group = qobject_cast<const ChoiceGroup*>(field))
        return group->Text();
    return {};
}

void SetFieldText(QWidget* field, const QString& text)
{
    // An editable combo takes the text as typed; a lookup instead selects the entry with exactly
    // that text, and findText's -1 for no match leaves it with no choice.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->isEditable())
        combo->setEditText(text);
    else if (combo)
        combo->setCurrentIndex(combo->findText(text));
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
        memo->setPlainText(text);
}

void ClearField(QWidget* field)
{
    // The order matters: an editable combo falls through to SetFieldText, which empties its edit
    // text but keeps its list.
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && !combo->isEditable())
        combo->setCurrentIndex(-1);
    else if (auto* group = qobject_cast<ChoiceGroup*>(field))
        group->SetIndex(0);
    else
        SetFieldText(field, QString());
}

} // namespace kvnt
