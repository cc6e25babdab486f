/*
 * Checks the invoice kind table. KindName names only issuable kinds, and each code appears once.
 * FindKind hands back the table's own entry, and the two insurance parts point at each other.
 * Every column that an issuable kind's field tables name exists in a newly created database.
 */
#include "InvoicingDatabase.h"

#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"

#include <gtest/gtest.h>

#include <set>

namespace kvnt {
namespace {

TEST(InvoiceKindTest, KindNameOfIssuableKindsOnly)
{
    // Codes ending in 10, a page kind that is never issued, the empty code and an eight-character
    // code all give "". So only a whole issuable code has a name.
    const struct {
        const char* code;
        const char* name;
    } cases[] = {
        {"0000011", "澜州省地方税务局通用网络发票"},
        {"0002011", "建筑业统一网络发票"},
        {"0009011", "销售不动产统一网络发票"},
        {"0003011", "澜州省保险业统一网络发票（两联）"},
        {"0003012", "澜州省保险业统一网络发票（单联）"},
        {"0000010", ""},  // issued by the tax office: read back only
        {"0002010", ""},
        {"1327001", ""},  // a page without issuing
        {"", ""},
        {"00000110", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindName(c.code), c.name) << c.code;
}

TEST(InvoiceKindTest, TheKindTableIsConsistent)
{
    std::set<std::string_view> codes;
    for (const InvoiceKind& kind : InvoiceKinds()) {
        EXPECT_TRUE(codes.insert(kind.code).second) << kind.code;
        // The comparison is by address, so FindKind must return a pointer into InvoiceKinds
        // itself.
        EXPECT_EQ(FindKind(kind.code), &kind);
        if (!kind.Issuable())
            continue;
        // Insurance kinds allow three lines, and every other issuable kind allows four.
        EXPECT_EQ(kind.maxLines, kind.family == KindFamily::Insurance ? 3 : 4) << kind.code;
        EXPECT_FALSE(kind.packetDetailTable.empty());
        // otherPart is mutual: the kind that a kind names as its other part must name it back.
        if (!kind.otherPart.empty())
            EXPECT_EQ(FindKind(kind.otherPart)->otherPart, kind.code);
    }
    // There are six codes in all, and FreightNullPage is among them even though it is not
    // issuable.
    EXPECT_EQ(codes.size(), 6u);
    EXPECT_EQ(FindKind("0000010"), nullptr);
    EXPECT_FALSE(FindKind(kind::FreightNullPage)->Issuable());
}

// The field tables name only columns that the local schema really has.
TEST(InvoiceKindTest, FieldTablesMatchTheLocalSchema)
{
    test::InvoicingDatabase db;
    const std::set<std::string> mainColumns = db.Columns(MainLocalTable);
    EXPECT_TRUE(mainColumns.count("发票名称"));
    for (const MainField& field : MainFields()) {
        if (!field.column.empty())
            EXPECT_TRUE(mainColumns.count(std::string(field.column))) << field.column;
    }
    for (const InvoiceKind& kind : InvoiceKinds()) {
        if (!kind.Issuable())
            continue;
        const std::set<std::string> detailColumns = db.Columns(std::string(kind.localDetailTable));
        ASSERT_FALSE(detailColumns.empty()) << kind.localDetailTable;
        for (const DetailField& field : DetailFields(kind)) {
            if (!field.column.empty())
                EXPECT_TRUE(detailColumns.count(std::string(field.column))) << kind.code << " " << field.column;
        }
    }
}

} // namespace
} // namespace kvnt
