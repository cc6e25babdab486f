#pragma once
#include "invoicing/InvoiceDraft.h"

#include <string>
#include <vector>

namespace kvnt {

// The names a draft's values travel under outside the program (a JSON draft, the columns of a
// batch file): the record's field names for the page's values and the detail field names for a
// line's (the amount as "JEXX", or "JE" for insurance). Page and line names never coincide.

// False when the name is no page field.
bool SetPageField(InvoiceDraft& draft, const std::string& name, const std::string& value);
// False when the name is no line field.
bool SetLineField(DraftLine& line, const std::string& name, const std::string& value);

std::vector<std::string> PageFieldNames();
std::vector<std::string> LineFieldNames();

} // namespace kvnt
