#pragma once
#include "invoicing/DraftFocus.h"
#include "invoicing/InvoiceDraft.h"

#include <optional>
#include <string>

namespace kvnt {

// A refused field: the warning and the field to focus (`line`, 0-based, for line fields).
struct FieldRefusal {
    std::string message;
    DraftField field = DraftField::None;
    int line = -1;
};

// Offline the page's texts travel inside the key record: the first one, in page order, that the
// record could not carry as typed (a separator, or a character the upload cannot take), as the
// warning that names the field and what it may not hold. None when every text can go.
std::optional<FieldRefusal> RefuseUnrecordableText(const InvoiceDraft& draft);

} // namespace kvnt
