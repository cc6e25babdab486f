#pragma once
#include "reports/ListReport.h"

#include <string>

namespace kvnt {

// The monthly list (月汇总清单): one row per issue date and invoice name with the amounts and
// counts of normal, void and red-letter invoices, and one footer row of sums.
class MonthList final : public ListReport {
public:
    using ListReport::ListReport;

    std::vector<ListColumn> Columns() const override;
    void Start(InvoiceList& list, const ListQuery& query) override;
    std::vector<FooterRow> Footers(const InvoiceList& list, const ListQuery& query) override;
    std::string NoListLine() const override;
    std::string ExportName(const LocalDateTime& today) const override;

    // The month of the date, in the date's own year.
    void GetDayList(InvoiceList& list, const std::string& date);
    void GetDayListLength(InvoiceList& list, const std::string& start, const std::string& end);
};

} // namespace kvnt
