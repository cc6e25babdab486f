#pragma once
#include <QCompleter>
#include <QString>

#include <vector>

namespace kvnt {

// Offers entries of a catalogue while the user types: an entry matches by any part of what the
// list shows of it (its text and its code); choosing one puts its text into the field and tells
// which entry it was.
class CatalogueCompleter : public QCompleter {
    Q_OBJECT
public:
    struct Choice {
        QString text;  // what goes into the field
        QString code;
    };

    CatalogueCompleter(const std::vector<Choice>& choices, QObject* parent);

    QString pathFromIndex(const QModelIndex& index) const override;

signals:
    void chosen(int choice);  // its index in `choices`
};

} // namespace kvnt
