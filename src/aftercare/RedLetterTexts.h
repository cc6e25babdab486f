#pragma once
#include <string>

namespace kvnt {

struct InvoiceRecord;

// The red-letter invoice's signed text: printed code and number of the new form, payer id,
// NSRLSH, the amount as shown (negative), ServerDate, drawer and SWJG_DM, each followed by "|".
// The bureau rebuilds it to check the signature.
std::string RedLetterSignSource(const InvoiceRecord& record, const std::string& nsrlsh, const std::string& serverDate,
                                const std::string& swjgDm);

// The record written to the tax key for a red-letter invoice:
// kind~~part one~~part two~~fen (negative)~~KP_RQ without "-"~~2@@.
std::string RedLetterKeyRecordText(const InvoiceRecord& record);

} // namespace kvnt
