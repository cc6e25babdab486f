/*
 * Decides where the PDF copy of an invoice is kept, and reads and writes the setting that turns
 * copying on. A copy's place is built from the machine-printed code, number and issue date, given
 * directly or looked up by KPJL_LSH in the local store. PathOf then joins the place to the program
 * folder, and InvoicesOfMonth lists a month's stored invoices.
 */
#include "printing/InvoiceArchive.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "values/DateText.h"

#include <cctype>

namespace kvnt::archive {
namespace {

constexpr const char* Folder = "archive/";

// Trims, then keeps only the bytes isalnum accepts, so " 44-01/02 " becomes "440102" and no
// separator or dot reaches a path.
std::string Safe(const std::string& part)
{
    std::string out;
    for (unsigned char c : Trim(part))
        if (std::isalnum(c))
            out += static_cast<char>(c);
    return out;
}

} // namespace

bool KeepsCopies(const AppConfig& config)
{
    // Only the trimmed value "1" turns copying on; "0" or "true" leave it off.
    return Trim(config.Read(SettingKey)) == "1";
}

void SetKeepsCopies(const AppConfig& config, bool keep)
{
    config.Write(SettingKey, keep ? "1" : "0");
}

std::string FileName(const std::string& machineCode, const std::string& machineNumber)
{
    return Safe(machineCode) + "_" + Safe(machineNumber) + ".pdf";
}

std::optional<CopyPlace> CopyPlaceOf(const std::string& machineCode, const std::string& machineNumber,
                                     const std::string& issueDate)
{
    const std::string& date = issueDate;  // yyyy-mm-dd
    // Both parts must keep a character after Safe, else FileName would give "_.pdf". The date's
    // first seven characters must pass IsMonthText before characters 0–3 and 5–6 become the
    // folder, so "2023-07-15" gives "2023/07".
    if (Safe(machineCode).empty() || Safe(machineNumber).empty() || !IsMonthText(date.substr(0, 7)))
        return std::nullopt;
    return CopyPlace{date.substr(0, 4) + "/" + date.substr(5, 2), FileName(machineCode, machineNumber)};
}

std::optional<CopyPlace> CopyPlaceOf(LocalStore& store, const std::string& kpjlLsh)
{
    const std::vector<StoreRow> rows =
        store.Query("SELECT 机打发票代码, 机打发票号码, 开票日期 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:lsh",
                    {{":lsh", kpjlLsh}});
    if (rows.empty())
        return std::nullopt;
    return CopyPlaceOf(rows.front().Text("机打发票代码"), rows.front().Text("机打发票号码"), rows.front().Text("开票日期"));
}

std::string PathOf(const std::string& programDir, const std::optional<CopyPlace>& place)
{
    // programDir is joined as it is, so it must already end with a path separator.
    return place ? programDir + Folder + place->month + "/" + place->name : std::string();
}

std::string ArchivedPdfPath(LocalStore& store, const std::string& programDir, const std::string& kpjlLsh)
{
    return PathOf(programDir, CopyPlaceOf(store, kpjlLsh));
}

std::vector<std::string> InvoicesOfMonth(LocalStore& store, const std::string& month, const std::string& nsrlsh,
                                         const std::string& fyhh)
{
    std::vector<std::string> out;
    // An empty nsrlsh or fyhh makes its ":x = ''" test true and drops that filter. With dates
    // stored as yyyy-mm-dd text, "-01" to "-31" spans every day of any month.
    for (const StoreRow& row : store.Query(
             "SELECT 开票记录流水号 FROM 网络发票开票记录主表 WHERE 开票日期 >= :first AND 开票日期 <= :last"
             " AND (:nsr = '' OR 纳税人流水号 = :nsr) AND (:fyhh = '' OR 分用户号 = :fyhh)"
             " ORDER BY 开票日期, 开票记录流水号",
             {{":first", month + "-01"}, {":last", month + "-31"}, {":nsr", nsrlsh}, {":fyhh", fyhh}}))
        out.push_back(row.Text("开票记录流水号"));
    return out;
}

} // namespace kvnt::archive
