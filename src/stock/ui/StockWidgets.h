#pragma once
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kvnt {

class DataSet;

// Pieces the two distribution dialogs share.

// The list "分到分用户" / "分到用户": the FYHH of every sub-user in list order, none chosen.
QComboBox* SubUserTargets(const DataSet& subUsers, QWidget* parent);

// The chosen sub-user and the invoicing switch of its record; both "" when none is chosen.
struct ChosenTarget {
    std::string fyhh;
    std::string invoicing;
};
ChosenTarget TargetOf(const QComboBox* list, const DataSet& subUsers);

// A field of the dialogs; read-only ones are greyed.
QLineEdit* DialogField(QDialog* dialog, const char* name, const QString& text, bool editable);

// A button of the windows' button rows.
QPushButton* WideButton(const QString& text, const char* name, QWidget* parent);
// Notes above a centred row of buttons, in the middle of the page.
QVBoxLayout* NotesAndButtons(const std::vector<QWidget*>& notes, const std::vector<QPushButton*>& buttons);

// "确定" (ButtonOk) running `confirm` and "返回" (ButtonBack) rejecting the dialog, on the right.
QHBoxLayout* ConfirmButtons(QDialog* dialog, const std::function<void()>& confirm);

// The note beside "开 票 功 能 激 活" and "信 息 维 护 申 请", in red.
QWidget* ActivationNote(QWidget* parent);
// A line of explanation in the windows' note style.
QWidget* NoteLabel(const QString& text, QWidget* parent, bool red = false);

} // namespace kvnt
