#pragma once
#include "invoicing/Catalogue.h"
#include "invoicing/NamedSheet.h"

#include <string>
#include <vector>

namespace kvnt {

class LocalStore;

// A row of a catalogue file that was not taken, and why.
struct RefusedRow {
    int row = 0;  // as the file counts rows
    std::string reason;
};

struct CatalogueImport {
    int added = 0;
    int updated = 0;
    std::vector<RefusedRow> refused;
};

// The entries of an .xlsx or CSV file into a catalogue, in one transaction. The first row names
// the columns by the catalogue's column names (the code's is required); every further row is an
// entry, checked as Catalogue::Check: a refused row is named with its reason and the others are
// taken, a code met again replaces its entry. Throws SheetError, naming the row, for a file that
// cannot be read or whose first row names a column the catalogue does not have, or no code:
// then nothing is taken.
CatalogueImport ImportCatalogue(LocalStore& store, CatalogueKind kind, const std::string& bytes, SheetFormat format);

} // namespace kvnt
