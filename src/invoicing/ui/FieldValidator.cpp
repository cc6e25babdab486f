/*
 * Checks every code point against the filter: one rejected character refuses the whole text, and
 * empty text passes.
 */
#include "invoicing/ui/FieldValidator.h"

namespace kvnt {

QValidator::State FieldValidator::validate(QString& input, int&) const
{
    for (char32_t c : input.toUcs4())
        if (!FilterAccepts(filter_, c))
            return Invalid;
    return Acceptable;
}

} // namespace kvnt
