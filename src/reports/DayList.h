#pragma once
#include "values/Money.h"
#include "reports/ListReport.h"

#include <cstdint>
#include <map>
#include <string>

namespace kvnt {

// Sums and counts of one daily query by invoice status ("0" void, "1" normal, "2" red-lettered,
// "3" red-letter).
struct DayTotals {
    std::map<std::string, Fen> amount;
    std::map<std::string, std::int64_t> count;

    Fen VoidAmount() const { return Of(amount, "0"); }
    Fen RedAmount() const { return Of(amount, "3"); }
    // Red-letter amounts are negative, so the valid amount is the net of everything not void.
    Fen ValidAmount() const { return Of(amount, "1") + Of(amount, "3") + Of(amount, "2"); }
    std::int64_t VoidCount() const { return Of(count, "0"); }
    std::int64_t RedCount() const { return Of(count, "3"); }
    // Red-letter invoices are not counted as valid, unlike their amounts.
    std::int64_t ValidCount() const { return Of(count, "1") + Of(count, "2"); }

private:
    template <class T>
    static T Of(const std::map<std::string, T>& m, const std::string& status)
    {
        const auto it = m.find(status);
        return it == m.end() ? T{} : it->second;
    }
};

// The daily list (日汇总清单): one row per invoice of a day or a range of days, with the totals
// of void, red-letter and valid invoices in three footer rows.
class DayList final : public ListReport {
public:
    using ListReport::ListReport;

    std::vector<ListColumn> Columns() const override;
    void Start(InvoiceList& list, const ListQuery& query) override;
    std::vector<FooterRow> Footers(const InvoiceList& list, const ListQuery& query) override;
    std::string NoListLine() const override;
    std::string ExportName(const LocalDateTime& today) const override;

    void GetDayList(InvoiceList& list, const std::string& date);
    void GetDayListtoLength(InvoiceList& list, const std::string& start, const std::string& end);
    DayTotals Totals(const ListQuery& query);
};

} // namespace kvnt
