/*
 * Fills in what the issuing page derives by itself for a draft from outside: the NO. from
 * firstNumber when both parts are blank, the detailed industry's shown name, and each checked
 * real-estate line's amount from area times price.
 */
#include "invoicing/DraftCompletion.h"

#include "foundation/Helpers.h"
#include "invoicing/IndustryList.h"
#include "values/InvoiceKind.h"
#include "invoicing/PageInput.h"
#include "invoicing/Stock.h"

#include <algorithm>

namespace kvnt {

void CompleteDraft(InvoiceDraft& draft, LocalStore& store, const std::function<std::string()>& firstNumber)
{
    // firstNumber is called only when both parts are blank; its first CodeLength characters become
    // part one and the rest part two.
    if (Trim(draft.YS_FP_DM).empty() && Trim(draft.YS_FP_HM).empty()) {
        const std::string first = firstNumber();
        draft.YS_FP_DM = first.substr(0, std::min<std::size_t>(first.size(), CodeLength));
        draft.YS_FP_HM = first.size() > CodeLength ? first.substr(CodeLength) : std::string();
    }
    if (!draft.HYMX_DM.empty()) {
        // The name is looked up among the valid detailed industries of the draft's industry; if
        // several match, the last one wins.
        for (const Industry& detail : DetailedIndustries(store, draft.HY_DM))
            if (detail.key == draft.HYMX_DM)
                draft.HYMX_MC = detail.name;
        if (draft.HYMX_MC.empty())
            draft.HYMX_DM.clear();  // not a choice the page offers: the check reports it
    }
    for (DraftLine& line : draft.lines) {
        // Only checked lines with a blank amount and both area and price get one; a product that
        // cannot be computed leaves the amount "".
        if (line.checked && Trim(line.amount).empty() && !line.JZMJ.empty() && !line.DJ.empty())
            line.amount = AreaTimesPrice(line.JZMJ, line.DJ).value_or("");
    }
}

} // namespace kvnt
