/*
 * Computes how much of each invoice kind can still be issued offline, and fills the offline stock
 * and limit grids. LoadOfflineStockView first reads the key's stock into `stock` and defines the
 * three limit columns. It then appends one limit row per approval row, with KKJE taken from
 * lxKKJe. An exception in that loop is logged, and every row added so far is deleted, so the grid
 * is left empty rather than partly filled.
 */
#include "invoicing/OfflineStock.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "values/InvoiceKind.h"

#include <algorithm>
#include <exception>

namespace kvnt {

Fen lxKKJe(OfflineKeyReads& keys, const std::string& kind, const std::string& XKJE_ALL, const std::string& XKJE_LX)
{
    const auto issued = ParseFen(keys.getLXKKJE(kind, "1"));
    const auto further = ParseFen(keys.getLXKKJE(kind, "2"));
    const auto total = ParseFen(XKJE_ALL);
    const auto offline = ParseFen(XKJE_LX);
    if (!issued || !further || !total || !offline)
        return 0;
    // Example: XKJE_LX 500, issued 200, XKJE_ALL 1000, further 400 gives min(500-200,
    // 1000-400-200) = min(300, 400) = 300.
    return std::min(*offline - *issued, *total - *further - *issued);
}

void LoadOfflineStockView(OfflineKeyReads& keys, const DataSet& approval, DataSet& stock, DataSet& limits,
                          const ErrorLog& log)
{
    keys.getJCXX(stock);
    limits.Define({{"FP_MC", ColumnType::Text, 225}, {"KKJE", ColumnType::Text, 23}, {"DZZD_JE", ColumnType::Text, 23}});
    try {
        for (std::size_t row = 0; row < approval.RowCount(); ++row) {
            const std::string kind = approval.Text(row, "FPZL_DM");
            const std::size_t at = limits.AppendRow();
            limits.SetText(at, "FP_MC", KindName(kind));
            limits.SetText(at, "KKJE",
                           PlainFen(lxKKJe(keys, kind, approval.Text(row, "XKJE_ALL"), approval.Text(row, "XKJE_LX"))));
            limits.SetText(at, "DZZD_JE", approval.Text(row, "DZZDJE"));
        }
    } catch (const std::exception& e) {
        log.Write("JCSPXXUnit", e.what(), "离线显示限开金额异常，：");
        while (limits.RowCount() > 0)
            limits.DeleteRow(limits.RowCount() - 1);
    }
}

} // namespace kvnt
