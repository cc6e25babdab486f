#pragma once
#include "invoicing/PageFields.h"

#include <QPlainTextEdit>

namespace kvnt {

// A remarks memo: at most maxLength characters, only what its filter accepts.
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    MemoEdit(int maxLength, FieldFilter filter, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void Limit();

    int maxLength_;
    FieldFilter filter_;
};

} // namespace kvnt
