/*
 * Builds a pop-up completer over catalogue choices: each row shows the text with its code in
 * brackets and carries its position and bare text under two user roles. Typed text matches
 * anywhere in the row, ignoring case, and activating a row emits chosen with that position.
 */
#include "invoicing/ui/CatalogueCompleter.h"

#include <QStandardItemModel>

namespace kvnt {

namespace {

constexpr int ChoiceRole = Qt::UserRole;
constexpr int TextRole = Qt::UserRole + 1;

} // namespace

CatalogueCompleter::CatalogueCompleter(const std::vector<Choice>& choices, QObject* parent) : QCompleter(parent)
{
    auto* model = new QStandardItemModel(this);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        auto* item = new QStandardItem(choices[i].text + QStringLiteral("（") + choices[i].code + QStringLiteral("）"));
        item->setData(static_cast<int>(i), ChoiceRole);
        item->setData(choices[i].text, TextRole);
        model->appendRow(item);
    }
    setModel(model);
    setCompletionMode(QCompleter::PopupCompletion);
    setFilterMode(Qt::MatchContains);
    setCaseSensitivity(Qt::CaseInsensitive);
    connect(this, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { emit chosen(index.data(ChoiceRole).toInt()); });
}

QString CatalogueCompleter::pathFromIndex(const QModelIndex& index) const
{
    // Gives the bare text, not the shown row, so choosing a row shown as text plus bracketed code
    // puts only the text into the field.
    return index.data(TextRole).toString();
}

} // namespace kvnt
