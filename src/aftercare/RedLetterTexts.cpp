/*
 * Builds the red-letter signature text by appending eight values in a fixed order, each followed
 * by "|", so the result always ends with "|"; the amount is FormatFen of JEXX.
 */
#include "aftercare/RedLetterTexts.h"

#include "invoicing/InvoiceRecord.h"
#include "values/Money.h"

namespace kvnt {

std::string RedLetterSignSource(const InvoiceRecord& r, const std::string& nsrlsh, const std::string& serverDate,
                                const std::string& swjgDm)
{
    std::string out;
    for (const std::string& field : {r.YS_FP_DM, r.YS_FP_HM, r.FKF_ZJHM, nsrlsh, FormatFen(r.JEXX), serverDate, r.KPR,
                                     swjgDm})
        out += field + "|";
    return out;
}

} // namespace kvnt
