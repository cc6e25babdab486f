#include "AntiCounterfeit.h"

#include "invoicing/InvoiceRecord.h"
#include "values/Money.h"
#include "taxkey/CodeScrambler.h"
#include "values/DateText.h"

namespace kvnt::bureau {
namespace {

// Exactly `width` characters, so that every later column stays where the reader looks for it.
std::string Column(const std::string& text, std::size_t width)
{
    std::string out = text.substr(0, width);
    out.insert(0, width - out.size(), '0');
    return out;
}

} // namespace

std::string AntiCounterfeitCode(const InvoiceRecord& sent, const AssignedCodes& codes)
{
    const std::string digits = Column(sent.YS_FP_DM, 12) + Column(sent.YS_FP_HM, 8) + Column(codes.machineCode, 12) +
                               Column(codes.machineNumber, 8) + Column(codes.queryCode.substr(1), 19) +
                               Column(sent.SWJG_DM, 11) + Column(CompactDate(codes.date), 8) + "00";
    return antiCounterfeitCode(sent.FKF_MC, sent.NSR_MC, PlainFen(sent.JEXX), digits, sent.FPZL_DM);
}

} // namespace kvnt::bureau
