#include "aftercare/RedLetterTexts.h"

#include "invoicing/InvoiceRecord.h"
#include "values/Money.h"
#include "values/DateText.h"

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

std::string RedLetterKeyRecordText(const InvoiceRecord& r)
{
    return r.FPZL_DM + "~~" + r.YS_FP_DM + "~~" + r.YS_FP_HM + "~~" + std::to_string(r.JEXX) + "~~" +
           CompactDate(r.KP_RQ) + "~~2@@";
}

} // namespace kvnt
