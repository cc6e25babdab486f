#include "invoicing/DraftCompletion.h"

#include "foundation/Helpers.h"
#include "invoicing/Catalogue.h"
#include "invoicing/IndustryList.h"
#include "values/InvoiceKind.h"
#include "invoicing/PageInput.h"
#include "invoicing/Stock.h"

#include <algorithm>

namespace kvnt {

void CompleteDraft(InvoiceDraft& draft, LocalStore& store, const std::function<std::string()>& firstNumber)
{
    if (Trim(draft.YS_FP_DM).empty() && Trim(draft.YS_FP_HM).empty()) {
        const std::string first = firstNumber();
        draft.YS_FP_DM = first.substr(0, std::min<std::size_t>(first.size(), CodeLength));
        draft.YS_FP_HM = first.size() > CodeLength ? first.substr(CodeLength) : std::string();
    }
    if (!draft.HYMX_DM.empty()) {
        for (const Industry& detail : DetailedIndustries(store, draft.HY_DM))
            if (detail.key == draft.HYMX_DM)
                draft.HYMX_MC = detail.name;
        if (draft.HYMX_MC.empty())
            draft.HYMX_DM.clear();  // not a choice the page offers: the check reports it
    }
    for (DraftLine& line : draft.lines) {
        if (line.checked && Trim(line.amount).empty() && !line.JZMJ.empty() && !line.DJ.empty())
            line.amount = AreaTimesPrice(line.JZMJ, line.DJ).value_or("");
    }
}

std::string ApplyCustomerCode(InvoiceDraft& draft, LocalStore& store)
{
    const std::string code = Trim(draft.KH_DM);
    if (code.empty())
        return {};
    if (!Trim(draft.FKF_MC).empty() || !Trim(draft.FKF_ZJHM).empty())
        return "给出了客户代码" + code + "，付款方名称和证件号码就不能再填";
    Catalogue customers(store, CatalogueKind::Customers);
    if (!customers.Available())
        return "本地数据库还没有客户信息表（请先用KVNTdbm升级数据库），客户代码无法使用：" + code;
    const std::optional<CatalogueEntry> customer = customers.Find(code);
    if (!customer)
        return "客户信息表中没有这个客户代码：" + code;
    draft.FKF_MC = customer->at(catalogue::PayerName);
    draft.FKF_ZJHM = customer->at(catalogue::PayerId);
    return {};
}

} // namespace kvnt
