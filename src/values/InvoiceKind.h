#pragma once
#include <span>
#include <string>
#include <string_view>

namespace kvnt {

// The detail layout a kind shares with others (the two insurance kinds share one).
enum class KindFamily : unsigned { General = 1, Construction = 2, RealEstate = 4, Insurance = 8, None = 0 };

namespace kind {
constexpr const char* General = "0000011";
constexpr const char* Construction = "0002011";
constexpr const char* RealEstate = "0009011";
constexpr const char* InsuranceTwoPart = "0003011";
constexpr const char* InsuranceOnePart = "0003012";
constexpr const char* FreightNullPage = "1327001";  // a page without issuing
}  // namespace kind

// Everything in which the invoice kinds differ. Code that handles invoices reads this table
// and never branches on a kind code of its own.
struct InvoiceKind {
    std::string_view code;               // FPZL_DM
    std::string_view name;               // 发票名称; empty for a kind that cannot be issued
    KindFamily family;
    std::string_view pageName;           // page object name of the issuing screen
    std::string_view pageTitle;          // printed title on the page
    std::string_view localDetailTable;   // empty: no issuing
    std::string_view packetDetailTable;  // subData table name of savefpinfo
    std::string_view fixedJmm;           // empty: industry key + detailed-industry key
    std::string_view errorLogKey;
    std::string_view printSettingsName;
    std::string_view issueLayout;        // print on pre-printed paper
    std::string_view reprintLayout;      // full invoice after verification
    std::string_view otherPart;          // insurance: the kind of the other part choice
    int maxLines;                        // detail lines on the page

    bool Issuable() const { return !localDetailTable.empty(); }
};

// Server table of every invoice's main record in packets.
constexpr const char* MainPacketTable = "T_KVNT_KPJLZB_";
// Local table of every invoice's main record.
constexpr const char* MainLocalTable = "网络发票开票记录主表";

// The five issuable kinds in page order, then the null page.
std::span<const InvoiceKind> InvoiceKinds();
// nullptr for an unknown code.
const InvoiceKind* FindKind(std::string_view code);
// The invoice name of an issuable kind; "" for any other code.
std::string KindName(std::string_view code);

} // namespace kvnt
