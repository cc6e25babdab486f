#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class LocalStore;

// PDF copies of printed invoices. With the setting on, every invoice printed is also kept as a
// PDF under ProgramDir/archive/yyyy/mm/ (the month it was issued in), named by its machine-printed
// code and number; `kvnt print --month` and `kvnt batch --pdf-dir` name their files the same way.
namespace archive {

// BaseSetInfo.ini: "1" keeps a copy of every invoice printed; off when missing.
inline constexpr const char* SettingKey = "打印发票保存PDF副本";
bool KeepsCopies(const AppConfig& config);
void SetKeepsCopies(const AppConfig& config, bool keep);

// "JD_FP_DM_JD_FP_HM.pdf": both parts only of the digits and letters a code holds, so that a
// value from outside never reaches another folder.
std::string FileName(const std::string& machineCode, const std::string& machineNumber);

// Where a stored invoice's copy goes: the month folder "yyyy/mm" of its issue date and its file
// name. None for an invoice the store does not hold, or one without a machine-printed NO. or date.
struct CopyPlace {
    std::string month;
    std::string name;
};
std::optional<CopyPlace> CopyPlaceOf(LocalStore& store, const std::string& kpjlLsh);
// The same from an invoice's machine-printed code and number and its issue date ("yyyy-mm-dd").
std::optional<CopyPlace> CopyPlaceOf(const std::string& machineCode, const std::string& machineNumber,
                                     const std::string& issueDate);
// ProgramDir/archive/yyyy/mm/FileName of a place; "" for none.
std::string PathOf(const std::string& programDir, const std::optional<CopyPlace>& place);

// Where the copy of a stored invoice is (or would be) kept: ProgramDir/archive/yyyy/mm/FileName;
// "" when it has no CopyPlace. The file itself need not exist.
std::string ArchivedPdfPath(LocalStore& store, const std::string& programDir, const std::string& kpjlLsh);

// The stored invoices issued in a month ("yyyy-mm"), oldest first, of one taxpayer (and sub-user)
// when given; their KPJL_LSH.
std::vector<std::string> InvoicesOfMonth(LocalStore& store, const std::string& month, const std::string& nsrlsh = {},
                                         const std::string& fyhh = {});

} // namespace archive
} // namespace kvnt
