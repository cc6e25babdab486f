/*
 * Reads the sheet, keeps only the header names that are catalogue columns, then checks and saves
 * each row in order inside one transaction, counting added, updated and refused rows.
 */
#include "invoicing/CatalogueImport.h"

#include "foundation/CsvLine.h"
#include "foundation/LocalStore.h"

#include <algorithm>

namespace kvnt {

CatalogueImport ImportCatalogue(LocalStore& store, CatalogueKind kind, const std::string& bytes, SheetFormat format)
{
    Catalogue catalogue(store, kind);
    const std::vector<std::string>& columns = catalogue.Columns();
    const NamedSheet sheet = NameColumns(ReadSheetRows(bytes, format), [&](const std::string& name) {
        return std::find(columns.begin(), columns.end(), name) != columns.end();
    });
    // When a header row was found, it must name the code column.
    if (sheet.headerRow > 0 && !sheet.columns.count(columns.front()))
        throw SheetError(RowText(sheet.headerRow) + "没有" + columns.front() + "列");
    CatalogueImport result;
    // Commit comes only after every row, so an exception before it leaves nothing of the file
    // written.
    LocalStore::Transaction transaction(store);
    for (const NamedRow& row : sheet.rows) {
        CatalogueEntry entry;
        for (const auto& [name, text] : row.cells)
            entry[name] = format == SheetFormat::Csv ? CsvText(text) : text;
        if (const std::string reason = catalogue.Check(entry); !reason.empty())
            result.refused.push_back({row.number, reason});
        else if (catalogue.Save(entry))
            ++result.added;
        else
            ++result.updated;
    }
    transaction.Commit();
    return result;
}

} // namespace kvnt
