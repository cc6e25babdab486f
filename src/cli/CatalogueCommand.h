#pragma once
#include "invoicing/Catalogue.h"

#include <string>

namespace kvnt::cli {

struct CatalogueOptions {
    bool exporting = false;  // export; else import
    CatalogueKind kind = CatalogueKind::Customers;
    std::string file;        // .xlsx or .csv
    std::string home;
};

// `kvnt catalogue import|export`: the customers or items of the local database from or into an
// .xlsx or CSV file. Local, no login. Import creates a missing database, takes the rows that pass
// the checks (a code met again replaces its entry) and names every refused row on stderr. Exit
// status 0 done; 1 rows refused (the others taken), or nothing done (no database, one without the
// catalogues, a file that cannot be written); 2 a file that cannot be read as a catalogue file.
int RunCatalogue(const CatalogueOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
