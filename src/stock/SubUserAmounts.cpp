/*
 * Checks and moves the per-sub-user invoicing amounts in fen. CheckAmountDivision validates one
 * division typed in the amount dialog. MoveAmounts then shifts the parts between two users' rows
 * of one kind, and CheckAllocation validates the whole set before it is submitted. Every
 * comparison is in fen except the monthly-limit totals, which are compared in whole yuan.
 */
#include "stock/SubUserAmounts.h"

#include "foundation/DataSet.h"
#include "foundation/Helpers.h"

#include <exception>

namespace kvnt {
namespace {

Fen Cell(const DataSet& rows, std::size_t row, const char* column)
{
    return FenOrZero(rows.Text(row, column));
}

// Whole yuan, a half rounded to the even neighbour.
Fen WholeYuan(Fen fen)
{
    // Division truncates toward zero, so rest keeps the sign: 350 gives yuan 3, rest 50, odd, so
    // 4; 250 stays 2; -350 gives -3 and -50, so -4.
    Fen yuan = fen / 100;
    const Fen rest = fen % 100;
    const bool odd = yuan % 2 != 0;
    if (rest > 50 || (rest == 50 && odd))
        ++yuan;
    else if (rest < -50 || (rest == -50 && odd))
        --yuan;
    return yuan;
}

Fen SumOfKind(const DataSet& amounts, const std::string& kind, const char* column)
{
    Fen sum = 0;
    for (std::size_t row = 0; row < amounts.RowCount(); ++row) {
        // Every user's row of the kind is added, so the sum is the kind's total across all
        // sub-users.
        if (amounts.Text(row, "FPZL_DM") == kind)
            sum += Cell(amounts, row, column);
    }
    return sum;
}

void AddTo(DataSet& amounts, std::size_t row, const char* column, Fen change)
{
    amounts.SetText(row, column, PlainFen(Cell(amounts, row, column) + change));
}

} // namespace

std::optional<Fen> DivisionPart(const std::string& text)
{
    // Blank is 0 so either part may be left empty; CheckAmountDivision refuses both blank before
    // it calls here.
    if (Trim(text).empty())
        return 0;
    const std::optional<Fen> part = ParseFen(text);
    if (!part || *part < 0)
        return std::nullopt;
    return part;
}

DivisionRefusal CheckAmountDivision(const AmountDivisionDraft& draft, const DataSet& amounts)
{
    // Checks run in this order and the first failure is returned; a focus is set only for the
    // monthly field and for an unreadable increase.
    if (draft.targetInvoicing == "1")
        return {"分配结存的用户状态为【激活状态】，不能分配发票！"};
    if (draft.target.empty())
        return {"请选择要分配给予的分用户！"};
    if (draft.target == amounts.Text(draft.sourceRow, "FYHH"))
        return {"不能给自己分配结存！"};
    if (draft.kindName.empty())
        return {"发票种类不能为空！"};
    if (Trim(draft.monthly).empty() && Trim(draft.increase).empty())
        return {"分配金额不能同时为空，请至少输入一个分配金额！"};
    const std::optional<Fen> monthly = DivisionPart(draft.monthly);
    if (!monthly)
        return {"您输入的分出金额错误，请重新输入！", DivisionField::Monthly};
    const std::optional<Fen> increase = DivisionPart(draft.increase);
    if (!increase)
        return {"您输入的分出金额错误，请重新输入！", DivisionField::Increase};
    const std::size_t row = draft.sourceRow;
    const Fen limit = Cell(amounts, row, "XZKP_JE");
    const Fen added = Cell(amounts, row, "ZJKP_JE");
    if (*monthly > limit)
        return {"分配的限制开票金额不能大于原限开金额！", DivisionField::Monthly};
    if (*increase > added)
        return {"分配的增加限开金额不能大于原增加限开金额！"};
    // Example: limit 10000, added 2000 and parts 5000 and 1000 leave 6000; with 7000 already
    // invoiced the division is refused.
    if (limit + added - *monthly - *increase < Cell(amounts, row, "YKP_JE"))
        return {"用户剩余的可开票总金额不能小于已经开票金额！"};
    // What stays online must cover the offline limit: 10000 - 5000 = 5000 against an LXXK_JE of
    // 6000 is refused.
    if (limit - *monthly < Cell(amounts, row, "LXXK_JE"))
        return {"离线限开金额不能大于在线限开金额！"};
    return {};
}

bool MoveAmounts(DataSet& amounts, const std::string& kind, const std::string& from, const std::string& to,
                 Fen monthly, Fen increase)
{
    if (amounts.RowCount() == 0)
        return false;
    try {
        for (std::size_t row = 0; row < amounts.RowCount(); ++row) {
            if (amounts.Text(row, "FPZL_DM") != kind)
                continue;
            const std::string user = amounts.Text(row, "FYHH");
            // from is tested first, so a row whose user is both from and to loses the parts.
            const Fen sign = user == from ? -1 : user == to ? 1 : 0;
            if (sign == 0)
                continue;
            AddTo(amounts, row, "XZKP_JE", sign * monthly);
            AddTo(amounts, row, "ZJKP_JE", sign * increase);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string CheckAllocation(const DataSet& taxpayerLimits, const DataSet& amounts)
{
    for (std::size_t row = 0; row < taxpayerLimits.RowCount(); ++row) {
        const std::string kind = taxpayerLimits.Text(row, "FPZL_DM");
        // Both sides are rounded to whole yuan first: a total of 100049 fen becomes 1000 and
        // passes against a KKJE of 100000.
        if (WholeYuan(SumOfKind(amounts, kind, "XZKP_JE")) > WholeYuan(Cell(taxpayerLimits, row, "KKJE")))
            return "对不起您分配的金额大于了纳税人的总金额！";
    }
    for (std::size_t row = 0; row < taxpayerLimits.RowCount(); ++row) {
        const std::string kind = taxpayerLimits.Text(row, "FPZL_DM");
        if (SumOfKind(amounts, kind, "ZJKP_JE") > Cell(taxpayerLimits, row, "DYZJXK_JE"))
            return "对不起您分配的当月增加金额大于了纳税人的总金额！";
    }
    for (std::size_t row = 0; row < amounts.RowCount(); ++row) {
        if (Cell(amounts, row, "XZKP_JE") + Cell(amounts, row, "ZJKP_JE") - Cell(amounts, row, "YKP_JE") < 0)
            return "对不起，您分配的金额小于了该分用已经开具的发票金额了";
    }
    for (std::size_t row = 0; row < amounts.RowCount(); ++row) {
        const Fen limit = Cell(amounts, row, "XZKP_JE");
        // A zero online limit is exempt from this check.
        if (limit != 0 && limit < Cell(amounts, row, "LXXK_JE"))
            return "对不起，您分配的在线金额小于离线限开金额了";
    }
    return {};
}

} // namespace kvnt
