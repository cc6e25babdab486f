/*
 * Renders one invoice as JSON indented by two: every column of the chosen main row by name, then
 * under "lines" the detail rows whose KPJL_LSH equals that row's.
 */
#include "cli/InvoiceJson.h"

#include "foundation/DataSet.h"

#include <nlohmann/json.hpp>

namespace kvnt::cli {
namespace {

nlohmann::ordered_json FieldsJson(const DataSet& table, std::size_t row)
{
    nlohmann::ordered_json out;
    for (std::size_t c = 0; c < table.Columns().size(); ++c)
        out[table.Columns()[c].name] = table.Text(row, c);
    return out;
}

} // namespace

std::string InvoiceJson(const DataSet& main, std::size_t row, const DataSet& detail)
{
    nlohmann::ordered_json out = FieldsJson(main, row);
    const std::string serial = main.Text(row, "KPJL_LSH");
    out["lines"] = nlohmann::ordered_json::array();
    // Rows of other invoices are skipped; with no match "lines" stays an empty array.
    for (std::size_t line = 0; line < detail.RowCount(); ++line)
        if (detail.Text(line, "KPJL_LSH") == serial)
            out["lines"].push_back(FieldsJson(detail, line));
    return out.dump(2);
}

} // namespace kvnt::cli
