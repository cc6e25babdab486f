#pragma once
#include "invoicing/PageFields.h"

#include <QValidator>

namespace kvnt {

// Lets through only what the field's filter accepts, typed or pasted.
class FieldValidator : public QValidator {
public:
    FieldValidator(FieldFilter filter, QObject* parent) : QValidator(parent), filter_(filter) {}
    State validate(QString& input, int& pos) const override;

private:
    FieldFilter filter_;
};

} // namespace kvnt
