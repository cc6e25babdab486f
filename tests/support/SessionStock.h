#pragma once
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"

#include <string>
#include <vector>

namespace kvnt::test {

// One stock range of blank invoices as the hall downloads it.
struct StockRange {
    const char* kind;
    const char* code;
    int first, last;
};

// The hall's stock and, unless told otherwise, a limit row per stocked kind (10000 yuan left,
// 1000 per invoice, issuing granted).
inline void GiveStock(InvoiceSession& session, const std::vector<StockRange>& stock, bool withLimits = true)
{
    session.ClientDSNSRJC.Define({{"FPZL_DM", ColumnType::Text, 7},
                                  {"FP_DM", ColumnType::Text, 12},
                                  {"QSHM", ColumnType::Integer},
                                  {"ZZHM", ColumnType::Integer},
                                  {"SL", ColumnType::Integer},
                                  {"FP_MC", ColumnType::Text, 100}});
    session.ClientDSNSRXKJE.Define({{"FPZL_DM", ColumnType::Text, 7},
                                    {"KKJE", ColumnType::Float},
                                    {"DZZD_JE", ColumnType::Float},
                                    {"GGY", ColumnType::Text, 255},
                                    {"SQFP_BJ", ColumnType::Text, 1}});
    for (const StockRange& r : stock) {
        DataSet& s = session.ClientDSNSRJC;
        const std::size_t row = s.AppendRow();
        s.SetText(row, "FPZL_DM", r.kind);
        s.SetText(row, "FP_DM", r.code);
        s.SetText(row, "QSHM", std::to_string(r.first));
        s.SetText(row, "ZZHM", std::to_string(r.last));
        s.SetText(row, "SL", std::to_string(r.last - r.first + 1));
        s.SetText(row, "FP_MC", KindName(r.kind));
        if (!withLimits)
            continue;
        DataSet& l = session.ClientDSNSRXKJE;
        const std::size_t limit = l.AppendRow();
        l.SetText(limit, "FPZL_DM", r.kind);
        l.SetText(limit, "KKJE", "10000");
        l.SetText(limit, "DZZD_JE", "1000");
        l.SetText(limit, "GGY", "诚信经营<br>依法纳税");
        l.SetText(limit, "SQFP_BJ", "1");
    }
}

// The stock rows without their SL column: a picture from which no NO. can be dropped.
inline DataSet WithoutCounts(const DataSet& stock)
{
    std::vector<DataColumn> columns;
    for (const DataColumn& column : stock.Columns())
        if (column.name != "SL")
            columns.push_back(column);
    DataSet out;
    out.Define(columns);
    for (std::size_t row = 0; row < stock.RowCount(); ++row) {
        const std::size_t at = out.AppendRow();
        for (const DataColumn& column : columns)
            out.SetText(at, column.name, stock.Text(row, column.name));
    }
    return out;
}

} // namespace kvnt::test
