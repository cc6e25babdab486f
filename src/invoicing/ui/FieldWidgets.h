#pragma once
#include "invoicing/PageFields.h"

#include <QString>

class QWidget;

namespace kvnt {

// The widget of a page field, named, limited and filtered as its row of the table says:
// Edit → QLineEdit, Combo → editable QComboBox, Lookup → QComboBox, Memo → MemoEdit,
// Radio → ChoiceGroup.
QWidget* MakeField(const PageField& pageField, QWidget* parent);

// The text of any of those widgets (a radio group: its chosen entry), and back.
QString FieldText(const QWidget* field);
void SetFieldText(QWidget* field, const QString& text);
// Empty text; a radio group back to its first entry; a lookup to no choice.
void ClearField(QWidget* field);

} // namespace kvnt
