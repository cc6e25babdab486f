#pragma once
#include "printing/PrintLayout.h"

#include <string>

namespace kvnt {

class LocalStore;
struct LoginContext;

// Issued invoices, or the sample invoices of the print adjustment (same columns).
enum class IssueTable { Issued, PrintTest };

// The record an issue layout is opened on: its main query and detail query with A1 = the record
// serial, and the tax office of the login. Throws StoreError when a query fails.
LayoutRecord LoadIssueRecord(LocalStore& store, const PrintLayout& layout, const std::string& kpjlLsh,
                             IssueTable table, const LoginContext& login);

// The main query of an issue layout on the given table.
std::string IssueMainQuery(const PrintLayout& layout, IssueTable table);

} // namespace kvnt
