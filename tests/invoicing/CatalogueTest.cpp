// The customer and item catalogues: entries checked as the issuing page checks the fields they
// fill, files imported with their refused rows named, a customer code in place of a draft's payer.
#include "InvoicingDatabase.h"

#include "invoicing/Catalogue.h"
#include "invoicing/CatalogueImport.h"
#include "invoicing/DraftCompletion.h"

#include <gtest/gtest.h>

#include <string>

namespace kvnt {
namespace {

// Builds texts just past a field's length limit.
std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class CatalogueTest : public ::testing::Test {
protected:
    // gtest builds the fixture anew for each test, so entries do not carry over between tests.
    test::InvoicingDatabase db;
};

TEST_F(CatalogueTest, EntriesAreCheckedAsThePageChecksTheirFields)
{
    // Customers need a code of at most 20 characters, a payer name of at most 100 without
    // characters such as '<', and an id number of at most 18. The item name limit depends on the
    // invoice kind: 46 characters for 0000011, 14 for 0002011. Industry codes must come as an
    // existing pair, and must be empty for 0002011. A default amount must be non-negative with at
    // most two decimals and fit 14 characters: 12345678901.00 is 14 characters, 123456789012.00 is
    // 15.
    const struct Case {
        CatalogueKind kind;
        CatalogueEntry entry;
        std::string wrong;  // part of the reason; "" when the entry is taken
    } cases[] = {
        {CatalogueKind::Customers, {{"客户代码", " C1 "}, {"付款方名称", "甲公司"}, {"付款方证件号码", "420100199001011234"}}, ""},
        {CatalogueKind::Customers, {{"付款方名称", "甲公司"}, {"付款方证件号码", "1"}}, "客户代码不能为空"},
        {CatalogueKind::Customers, {{"客户代码", Repeat("C", 21)}, {"付款方名称", "甲"}, {"付款方证件号码", "1"}}, "客户代码不能超过20个字"},
        {CatalogueKind::Customers, {{"客户代码", "C1"}, {"付款方证件号码", "1"}}, "付款方名称不能为空"},
        // The construction page's payer field holds 100 characters, the others 104: a customer
        // serves every page.
        {CatalogueKind::Customers, {{"客户代码", "C1"}, {"付款方名称", Repeat("甲", 100)}, {"付款方证件号码", "1"}}, ""},
        {CatalogueKind::Customers, {{"客户代码", "C1"}, {"付款方名称", Repeat("甲", 101)}, {"付款方证件号码", "1"}}, "付款方名称不能超过100个字"},
        {CatalogueKind::Customers, {{"客户代码", "C1"}, {"付款方名称", "甲<乙>"}, {"付款方证件号码", "1"}}, "付款方名称含有不能输入的字符"},
        {CatalogueKind::Customers, {{"客户代码", "C1"}, {"付款方名称", "甲"}}, "付款方证件号码不能为空"},
        {CatalogueKind::Customers, {{"客户代码", "C1"}, {"付款方名称", "甲"}, {"付款方证件号码", Repeat("1", 19)}}, "付款方证件号码不能超过18个字"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"行业代码", "7"}, {"细化行业代码", "48"}, {"项目名称", "餐费"}, {"默认金额", "180"}}, ""},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000010"}, {"项目名称", "餐费"}}, "不是可以开具的发票种类"},
        // The real-estate lines have area, price, amount and nature, no item text.
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0009011"}, {"项目名称", "房款"}}, "没有项目一列"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", Repeat("餐", 46)}}, ""},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", Repeat("餐", 47)}}, "项目名称不能超过46个字"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0002011"}, {"项目名称", Repeat("款", 15)}}, "项目名称不能超过14个字"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0003012"}, {"项目名称", "交强险&"}}, "含有不能输入的字符"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0002011"}, {"行业代码", "7"}, {"细化行业代码", "48"}, {"项目名称", "进度款"}}, "行业代码和细化行业代码应为空"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"行业代码", "7"}, {"项目名称", "餐费"}}, "须同时填写"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"行业代码", "7"}, {"细化行业代码", "99"}, {"项目名称", "餐费"}}, "没有这个行业：7/99"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"行业代码", "8"}, {"细化行业代码", "48"}, {"项目名称", "餐费"}}, "没有这个行业：8/48"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", "餐费"}, {"默认金额", "12.345"}}, "默认金额"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", "餐费"}, {"默认金额", "-5"}}, "默认金额"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", "餐费"}, {"默认金额", "1,000"}}, "默认金额"},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", "餐费"}, {"默认金额", "1..2"}}, "默认金额"},
        // The amount field holds 14 characters.
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", "餐费"}, {"默认金额", "12345678901.00"}}, ""},
        {CatalogueKind::Items, {{"项目代码", "M1"}, {"发票种类代码", "0000011"}, {"项目名称", "餐费"}, {"默认金额", "123456789012.00"}}, "默认金额"},
    };
    for (const Case& c : cases) {
        CatalogueEntry entry = c.entry;
        // Check returns "" when it accepts the entry and a reason otherwise. It may also rewrite
        // the entry, so each case passes a copy.
        const std::string reason = Catalogue(db.store, c.kind).Check(entry);
        if (c.wrong.empty())
            EXPECT_EQ(reason, "") << c.entry.begin()->second;
        else
            EXPECT_NE(reason.find(c.wrong), std::string::npos) << reason << " / " << c.wrong;
    }
    // Check trims blanks around the code, so " C1 " becomes "C1".
    CatalogueEntry trimmed = cases[0].entry;
    Catalogue(db.store, CatalogueKind::Customers).Check(trimmed);
    EXPECT_EQ(trimmed.at("客户代码"), "C1");
    // cases[9] is the first item case. Its amount 180 is rewritten with two decimals as "180.00".
    CatalogueEntry amount = cases[9].entry;
    Catalogue(db.store, CatalogueKind::Items).Check(amount);
    EXPECT_EQ(amount.at("默认金额"), "180.00");
}

TEST_F(CatalogueTest, ImportTakesTheGoodRowsNamesTheRefusedOnesAndUpdatesByCode)
{
    Catalogue customers(db.store, CatalogueKind::Customers);
    customers.Save({{"客户代码", "C9"}, {"付款方名称", "旧名称"}, {"付款方证件号码", "9"}});
    // The header counts as row 1, so the first data row is row 2.
    const std::string csv = "客户代码,付款方名称,付款方证件号码,备注\r\n"
                            "C1,甲公司,420100199001011234,常客\r\n"
                            "C2,,1,\r\n"                       // row 3: no name
                            "C9,新名称,91420100MA4K000001,\r\n"  // replaces the stored C9
                            "C1,甲公司（更名）,420100199001011234,\r\n"  // met again: replaces row 2's
                            ",乙公司,2,\r\n";                  // row 6: no code
    // Good rows are saved, and refused ones are listed with their file row and reason. A code
    // already stored, or already met earlier in the file, counts as an update. So C9 and the
    // second C1 make updated 2, and only the first C1 is added.
    const CatalogueImport result = ImportCatalogue(db.store, CatalogueKind::Customers, csv, SheetFormat::Csv);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.updated, 2);
    ASSERT_EQ(result.refused.size(), 2u);
    EXPECT_EQ(result.refused[0].row, 3);
    EXPECT_EQ(result.refused[0].reason, "付款方名称不能为空");
    EXPECT_EQ(result.refused[1].row, 6);
    EXPECT_EQ(result.refused[1].reason, "客户代码不能为空");

    const std::vector<CatalogueEntry> entries = customers.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].at("付款方名称"), "甲公司（更名）");
    // A replacing row overwrites every field, so row 5's empty remark clears the 常客 from row 2.
    EXPECT_EQ(entries[0].at("备注"), "");
    EXPECT_EQ(entries[1].at("付款方名称"), "新名称");
    EXPECT_EQ(entries[1].at("付款方证件号码"), "91420100MA4K000001");
}

TEST_F(CatalogueTest, AFileWithAForeignColumnOrNoCodeTakesNothing)
{
    // A column the catalogue does not know, no code column, or a repeated column name makes the
    // whole import throw.
    for (const std::string& csv : {std::string("客户代码,付款方名称,电话\r\nC1,甲,1\r\n"),
                                   std::string("付款方名称,付款方证件号码\r\n甲,1\r\n"),
                                   std::string("客户代码,客户代码\r\nC1,C1\r\n")}) {
        EXPECT_THROW(ImportCatalogue(db.store, CatalogueKind::Customers, csv, SheetFormat::Csv), SheetError) << csv;
        // Nothing from a refused file is saved, not even its good rows.
        EXPECT_TRUE(Catalogue(db.store, CatalogueKind::Customers).Entries().empty());
    }
}

TEST_F(CatalogueTest, ACustomerCodeStandsForThePayerOfADraft)
{
    Catalogue(db.store, CatalogueKind::Customers)
        .Save({{"客户代码", "C1"}, {"付款方名称", "甲公司"}, {"付款方证件号码", "420100199001011234"}});
    InvoiceDraft draft;
    draft.KH_DM = "C1";
    // A known code fills in the payer's name and id number and returns no reason.
    EXPECT_EQ(ApplyCustomerCode(draft, db.store), "");
    EXPECT_EQ(draft.FKF_MC, "甲公司");
    EXPECT_EQ(draft.FKF_ZJHM, "420100199001011234");

    InvoiceDraft unknown;
    unknown.KH_DM = "C404";
    EXPECT_EQ(ApplyCustomerCode(unknown, db.store), "客户信息表中没有这个客户代码：C404");
    // An unknown code leaves the draft's payer empty.
    EXPECT_EQ(unknown.FKF_MC, "");

    InvoiceDraft both = draft;  // a code and a payer: which one was meant is not for us to guess
    EXPECT_NE(ApplyCustomerCode(both, db.store), "");

    InvoiceDraft none;
    none.FKF_MC = "乙公司";
    // Without a code, the payer typed into the draft stays as it is.
    EXPECT_EQ(ApplyCustomerCode(none, db.store), "");
    EXPECT_EQ(none.FKF_MC, "乙公司");

    db.store.Exec("DROP TABLE 客户信息表");  // a database from before the catalogues
    InvoiceDraft older;
    older.KH_DM = "C1";
    // Without the customer table, a reason naming KVNTdbm is returned rather than the call
    // throwing.
    EXPECT_NE(ApplyCustomerCode(older, db.store).find("KVNTdbm"), std::string::npos);
}

} // namespace
} // namespace kvnt
