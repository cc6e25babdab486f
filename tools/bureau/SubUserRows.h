#pragma once
#include "BureauReply.h"
#include "BureauStore.h"
#include "Caller.h"

#include <optional>
#include <string>
#include <vector>

namespace kvnt::bureau {

// What the sub-user and activation commands share.

// The state text of a user's invoicing switch (YHZT).
std::string InvoicingStateText(const std::string& invoicing);

// The caller may distribute its taxpayer's stock and amounts: the main user of a taxpayer with
// sub-users. "" when it may, else the refusal.
std::string MainUserRefusal(const Caller& caller);

// A list as the client sends it: values in single quotes, separated by commas ('a','b'). Each
// value must be made of the characters `allowed`; none when the text is no such list or is empty.
std::optional<std::vector<std::string>> ParseQuotedList(const std::string& text, const char* allowed);

// Stock ranges with their holders as the packet of getallsubuserjc, opensubuser and getsinglejc
// (NSRJC_LSH, NSRLSH, FP_MC, SWJG_DM, FPZL_DM, FP_DM, QSHM, ZZHM, SL, FYH_DM, JCZT, LRRY_DM,
// LR_SJ, XGRY_DM, XG_SJ, DWFS, YHZT, SQFP_BJ). NSRJC_LSH of a range a key holds begins with "K".
BureauReply HeldStockReply(BureauStore& store, const Taxpayer& taxpayer, const std::vector<HeldRange>& ranges);

} // namespace kvnt::bureau
