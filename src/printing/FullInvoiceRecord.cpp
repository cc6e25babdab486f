/*
 * Builds the LayoutRecord a full-invoice layout draws, from one of two sources: the server's main
 * and detail tables, copied column by column as text, or the fields decoded from an offline
 * long-form code. Offline records never get detail rows.
 */
#include "printing/FullInvoiceRecord.h"

#include "foundation/DataSet.h"
#include "values/Money.h"

namespace kvnt {
namespace {

LayoutRecord::Row RowOf(const DataSet& table, std::size_t row)
{
    LayoutRecord::Row out;
    for (std::size_t c = 0; c < table.Columns().size(); ++c)
        out[table.Columns()[c].name] = table.Text(row, c);
    return out;
}

} // namespace

LayoutRecord FullInvoiceRecord(const DataSet& serverMain, const DataSet& serverDetail)
{
    LayoutRecord record;
    // An empty main table gives a record with hasMain false and no details, and the detail table
    // is not read.
    if (serverMain.RowCount() == 0)
        return record;
    record.hasMain = true;
    record.main = RowOf(serverMain, 0);
    // NOM is the printed code followed by the printed number, for example 123 and 456 give
    // "123456", the text Common's NOM box prints after "NO.".
    record.main["NOM"] = record.main["YS_FP_DM"] + record.main["YS_FP_HM"];
    for (std::size_t row = 0; row < serverDetail.RowCount(); ++row)
        record.details.push_back(RowOf(serverDetail, row));
    return record;
}

LayoutRecord FullInvoiceRecord(const LongFormCode& c, const std::string& scanned)
{
    LayoutRecord record;
    record.hasMain = true;
    // JEDX is not read from the code but derived from JEXX through FenOrZero and CapitalsOf, so
    // the capitals total is filled offline too.
    record.main = {{"FKF_MC", c.FKF_MC},     {"CXM", c.CXM},           {"FWM", scanned},
                   {"NSR_MC", c.NSR_MC},     {"JEXX", c.JEXX},         {"YS_FP_DM", c.YS_FP_DM},
                   {"YS_FP_HM", c.YS_FP_HM}, {"JD_FP_DM", c.JD_FP_DM}, {"JD_FP_HM", c.JD_FP_HM},
                   {"SWJG_DM", c.SWJG_DM},   {"KP_RQ", c.KP_RQ},       {"JEDX", CapitalsOf(FenOrZero(c.JEXX))}};
    return record;
}

} // namespace kvnt
