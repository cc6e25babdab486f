#pragma once
#include "foundation/LocalStore.h"
#include "invoicing/PageFields.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

// The user's own lists, so that a payer or a line is picked instead of typed again: customers
// (客户信息表) and items (项目信息表). Both are optional; an empty or missing catalogue changes
// nothing anywhere.
enum class CatalogueKind { Customers, Items };

// Column names: the local table's, and the header of a catalogue file.
namespace catalogue {
constexpr const char* CustomerCode = "客户代码";
constexpr const char* PayerName = "付款方名称";
constexpr const char* PayerId = "付款方证件号码";
constexpr const char* Notes = "备注";
constexpr const char* ItemCode = "项目代码";
constexpr const char* KindCode = "发票种类代码";
constexpr const char* Industry = "行业代码";
constexpr const char* DetailedIndustry = "细化行业代码";
constexpr const char* ItemText = "项目名称";
constexpr const char* Amount = "默认金额";  // yuan with two decimals; kept in fen
}  // namespace catalogue

// One entry: its texts by column name; blank columns may be missing.
using CatalogueEntry = std::map<std::string, std::string>;

class Catalogue {
public:
    Catalogue(LocalStore& store, CatalogueKind kind);

    CatalogueKind Kind() const { return kind_; }
    // The local table's name, which messages and exported sheets show too.
    const char* TableName() const;
    // The columns of an entry in order, the code first.
    const std::vector<std::string>& Columns() const;
    // False for a database whose schema does not have the catalogues yet.
    bool Available();
    // Every entry, by code.
    std::vector<CatalogueEntry> Entries();
    std::optional<CatalogueEntry> Find(const std::string& code);

    // The entry trimmed and checked as the issuing page checks what it stands for (the payer's
    // name and id; an item's kind, line text, industry and amount): what is wrong, or "". The
    // amount comes back as yuan with two decimals.
    std::string Check(CatalogueEntry& entry);
    // Adds a checked entry, or replaces the one with its code: true when it is new.
    bool Save(const CatalogueEntry& entry);

private:
    std::vector<CatalogueEntry> Select(const std::string& where, const StoreParams& params);
    std::string CheckCustomer(CatalogueEntry& entry);
    std::string CheckItem(CatalogueEntry& entry);
    std::string CheckIndustry(const CatalogueEntry& entry, bool hasIndustries);

    LocalStore& store_;
    CatalogueKind kind_;
};

// The column of a kind's detail lines that an item fills with its text (项目, 结算项目, 承保险种);
// nullptr for a kind whose lines have none.
const LineColumn* ItemColumnOf(const std::string& kindCode);

} // namespace kvnt
