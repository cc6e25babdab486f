#pragma once
#include <string>

namespace kvnt {
struct InvoiceRecord;
}

namespace kvnt::bureau {

// The codes the bureau gives an invoice it keeps.
struct AssignedCodes {
    std::string machineCode, machineNumber;  // JD_FP_DM, JD_FP_HM
    std::string queryCode;                   // CXM, 20 digits
    std::string date;                        // KP_RQ, yyyy-mm-dd
};

// The anti-counterfeit code printed as the invoice's 2-D code: the long, scrambled form that a
// scanner verification reads back (payer and payee, amount, printed and machine codes, query code,
// tax office, date and kind), made with the same scrambler as the codes of invoices issued offline.
std::string AntiCounterfeitCode(const InvoiceRecord& sent, const AssignedCodes& codes);

} // namespace kvnt::bureau
