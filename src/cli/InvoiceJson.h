#pragma once
#include <string>

namespace kvnt {
class DataSet;
}

namespace kvnt::cli {

// One invoice with the record's field names, its detail lines under "lines"; every value as the
// dataset holds it (money as two-decimal texts, exact).
std::string InvoiceJson(const DataSet& main, std::size_t row, const DataSet& detail);

} // namespace kvnt::cli
