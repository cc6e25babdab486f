#pragma once
#include <string>

namespace kvnt {

struct InvoiceRecord;

// The red-letter invoice's signed text: printed code and number of the new form, payer id,
// NSRLSH, the amount as shown (negative), ServerDate, drawer and SWJG_DM, each followed by "|".
// The bureau rebuilds it to check the signature.
std::string RedLetterSignSource(const InvoiceRecord& record, const std::string& nsrlsh, const std::string& serverDate,
                                const std::string& swjgDm);

} // namespace kvnt
