#pragma once
#include "reports/ListColumn.h"
#include "reports/ListQuery.h"

#include <string>
#include <vector>

namespace kvnt {

class InvoiceList;
class LocalStore;
struct LocalDateTime;

// One of the two lists of the logged-in taxpayer and sub-user: its columns, its queries and its
// footers. Windows, exports and the command line share it.
class ListReport {
public:
    ListReport(LocalStore& store, std::string nsrlsh, std::string fyhh)
        : store_(store), nsrlsh_(std::move(nsrlsh)), fyhh_(std::move(fyhh))
    {
    }
    virtual ~ListReport() = default;
    virtual std::vector<ListColumn> Columns() const = 0;
    // Starts reading the list asked for into `list` (the daily list: that day or range; the
    // monthly list: the month of the date, or the range).
    virtual void Start(InvoiceList& list, const ListQuery& query) = 0;
    // The footer rows of the list read to its end, for the query that gave it.
    virtual std::vector<FooterRow> Footers(const InvoiceList& list, const ListQuery& query) = 0;
    // The information line when there is no list to export.
    virtual std::string NoListLine() const = 0;
    // The file name an export proposes, without extension.
    virtual std::string ExportName(const LocalDateTime& today) const = 0;

protected:
    LocalStore& store_;
    std::string nsrlsh_;
    std::string fyhh_;
};

} // namespace kvnt
