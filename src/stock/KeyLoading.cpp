/*
 * Implements the activation's key steps over TaxKey, turning the hall's limits and approval
 * datasets and a stock dataset into key inputs. Load is the shared pipeline: the key formats the
 * input, EncryptForKey reads the key's UID and a random and asks the bureau through the link, and
 * the chosen TaxKey write takes the encrypted text. WriteApproval feeds it the result of
 * ApprovalInput, and WriteStock feeds it one input per approved stock row.
 */
#include "stock/KeyLoading.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "values/Money.h"
#include "stock/SubUserLink.h"
#include "taxkey/KeyTexts.h"
#include "taxkey/TaxKey.h"
#include "values/Digits.h"

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kvnt {
namespace {

std::int64_t Count(const std::string& text)
{
    // At most 18 digits keep stoll inside int64: 999999999999999999 is below 9223372036854775807.
    if (!AllDigits(text) || text.size() > 18)
        throw std::invalid_argument("限开张数不正确：" + text);
    return std::stoll(text);
}

Fen Amount(const std::string& text)
{
    const auto fen = ParseFen(text);
    if (!fen)
        throw std::invalid_argument("金额不正确：" + text);
    return *fen;
}

// Only the first row of a kind counts; later rows of the same kind are never read.
std::optional<std::size_t> RowOfKind(const DataSet& rows, const std::string& kind)
{
    for (std::size_t row = 0; row < rows.RowCount(); ++row) {
        if (rows.Text(row, "FPZL_DM") == kind)
            return row;
    }
    return std::nullopt;
}

std::int64_t Number(const DataSet& rows, std::size_t row, const char* column)
{
    // llround rounds halves away from zero, so 12345.5 becomes 12346.
    return std::llround(rows.Number(row, column));
}

} // namespace

std::string ApprovalInput(const DataSet& limits, const DataSet& approval)
{
    std::vector<ApprovalInputRow> rows;
    for (std::size_t row = 0; row < limits.RowCount(); ++row) {
        const std::string kind = limits.Text(row, "FPZL_DM");
        const auto approved = RowOfKind(approval, kind);
        // A kind of the limits without an approval row is left out of the input; an exception from
        // Count or Amount leaves this function.
        if (!approved)
            continue;
        rows.push_back({kind, Count(approval.Text(*approved, "XKZS")), Amount(approval.Text(*approved, "DZZDJE")),
                        Amount(approval.Text(*approved, "XKJE_LX")), Amount(limits.Text(row, "KKJE"))});
    }
    return WriteApprovalInput(rows);
}

KeyLoading::KeyLoading(const KeySource& source, SubUserLink& link, const ErrorLog& log, std::string logTag)
    : source_(source), link_(link), log_(log), logTag_(std::move(logTag))
{
}

bool KeyLoading::EnsureReady()
{
    return source_.key.ensureReady();
}

std::string KeyLoading::EncryptForKey(const std::string& formatted)
{
    const std::string uid = source_.key.getUID();
    // The random is asked for only when a UID was read, so an empty UID also ends here with an
    // empty result.
    const std::string random = uid.empty() ? std::string() : source_.key.getRandom();
    if (random.empty())
        return {};
    link_.PrepareClient();
    return link_.EncryptForKey(formatted, uid, random);
}

bool KeyLoading::Load(const std::string& input, const char* type, bool (TaxKey::*write)(const std::string&))
{
    const std::string formatted = source_.key.formatStr(input, type);
    if (formatted.empty())
        return false;
    const std::string encrypted = EncryptForKey(formatted);
    // Short-circuit: the key's write runs only on a non-empty answer from the bureau.
    return !encrypted.empty() && (source_.key.*write)(encrypted);
}

bool KeyLoading::WriteApproval()
{
    std::string input;
    try {
        input = ApprovalInput(source_.limits, source_.approval);
    } catch (const std::exception&) {
        // The key refuses the empty input and says so.
    }
    return Load(input, "1", &TaxKey::setHdxx);
}

bool KeyLoading::ClearStock()
{
    return source_.key.clearAllFp();
}

bool KeyLoading::Approved(const std::string& kind) const
{
    return RowOfKind(source_.approval, kind).has_value();
}

bool KeyLoading::WriteStock(const DataSet& stock)
{
    try {
        for (std::size_t row = 0; row < stock.RowCount(); ++row) {
            const std::string kind = stock.Text(row, "FPZL_DM");
            if (!Approved(kind))
                continue;
            const std::string input = WriteStockInput(
                {kind, stock.Text(row, "FP_DM"), Number(stock, row, "QSHM"), Number(stock, row, "ZZHM")});
            // Stopping here does not undo the writes of earlier rows.
            if (!Load(input, "0", &TaxKey::fpfs))
                return false;
        }
    } catch (const std::exception& e) {
        // An exception from reading a row or building its input is logged under the window's tag
        // and counts as failure.
        log_.Write(logTag_, e.what());
        return false;
    }
    return true;
}

bool KeyLoading::SetActivated(bool on)
{
    return source_.key.setValue("6", on ? "1" : "0");
}

} // namespace kvnt
