/*
 * Checks how print layouts turn stored invoice data into printed lines. ApplyRule formats one
 * value under a BoxRule. IssueLayoutFor and FullInvoiceLayoutFor find the layouts for an invoice
 * kind code. FillLayout combines a layout with a LayoutRecord into FilledBox entries. The
 * SampleInvoices fixture builds a fresh database, then loads records from its print-test table
 * through LoadIssueRecord before filling, so those cases depend on the sample rows CreateDatabase
 * writes. The last case checks the pixel and millimetre conversions.
 */
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "printing/IssueRecord.h"
#include "printing/PrintLayout.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kvnt {
namespace {

using Lines = std::vector<std::string>;

// Returns the first filled box whose layout box has this name. It throws rather than dereferencing
// end, so a missing box fails the case with its name. The reference points into the vector, which
// must outlive it.
const FilledBox& BoxNamed(const std::vector<FilledBox>& boxes, std::string_view name)
{
    const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const FilledBox& b) { return b.box->name == name; });
    if (it == boxes.end())
        throw std::runtime_error("no box " + std::string(name));
    return *it;
}

// A code of up to 20 characters is one line. At 21 characters it becomes six lines, the first
// holding the whole code because it is under 36, and the rest empty. A longer code is cut into six
// 36-character lines, so "zzz" past character 216 is dropped.
TEST(BoxRules, AntiCounterfeitCodeIsOneLineUpToTwentyCharactersElseSixLinesOf36)
{
    const std::string c20(20, '7');
    const std::string c21(21, '7');
    const std::string c216 = std::string(36, 'a') + std::string(36, 'b') + std::string(36, 'c') +
                             std::string(36, 'd') + std::string(36, 'e') + std::string(36, 'f');
    EXPECT_EQ(ApplyRule(BoxRule::AntiCounterfeit, c20), Lines{c20});
    EXPECT_EQ(ApplyRule(BoxRule::AntiCounterfeit, c21), (Lines{c21, "", "", "", "", ""}));
    EXPECT_EQ(ApplyRule(BoxRule::AntiCounterfeit, c216 + "zzz"),
              (Lines{std::string(36, 'a'), std::string(36, 'b'), std::string(36, 'c'), std::string(36, 'd'),
                     std::string(36, 'e'), std::string(36, 'f')}));
}

TEST(BoxRules, FormatTheValuesAsThePaperExpects)
{
    // QueryCode puts a space after each full group of four, so 20 digits end in a space and 9
    // digits end in the partial group "2". TwoDecimals prints " 1.00" with a leading space but
    // "782.00" and "0.00" without one, reads empty as zero and rounds 12.345 to 12.35. Advert
    // keeps an empty last line after a trailing "<br>". YesNo gives 是 only for "1".
    const struct {
        BoxRule rule;
        const char* value;
        Lines lines;
    } cases[] = {
        {BoxRule::QueryCode, "20100101260495640542", {"2010 0101 2604 9564 0542 "}},
        {BoxRule::QueryCode, "201001012", {"2010 0101 2"}},
        {BoxRule::TwoDecimals, "782", {"782.00"}},
        {BoxRule::TwoDecimals, "1", {" 1.00"}},
        {BoxRule::TwoDecimals, "0", {"0.00"}},
        {BoxRule::TwoDecimals, "", {"0.00"}},
        {BoxRule::TwoDecimals, "12.345", {"12.35"}},
        {BoxRule::Advert, "共建<br>和谐<br>", {"共建", "和谐", ""}},
        {BoxRule::Advert, "共建和谐", {"共建和谐"}},
        {BoxRule::YesNo, "1", {"是"}},
        {BoxRule::YesNo, "0", {"否"}},
        {BoxRule::YesNo, "", {"否"}},
        {BoxRule::Status, "4", {"作废回收"}},
        {BoxRule::Status, "0", {"作 废"}},
        {BoxRule::Status, "", {""}},
        {BoxRule::AsStored, " 付款方 ", {" 付款方 "}},
    };
    // Streaming the rule number and the value identifies the failing row of the table.
    for (const auto& c : cases)
        EXPECT_EQ(ApplyRule(c.rule, c.value), c.lines) << static_cast<int>(c.rule) << " " << c.value;
}

// For each issuable kind, the issue layout's name and settingsName must match the kind's
// issueLayout and printSettingsName. A full-invoice layout must also exist under the kind's
// reprintLayout name. Kinds that are not issuable are skipped.
TEST(IssueLayouts, EveryPrintableKindHasOneWithItsSettingsName)
{
    for (const InvoiceKind& kind : InvoiceKinds()) {
        if (!kind.Issuable())
            continue;
        const PrintLayout* layout = IssueLayoutFor(kind.code);
        ASSERT_TRUE(layout) << kind.code;
        EXPECT_EQ(layout->name, kind.issueLayout);
        EXPECT_EQ(layout->settingsName, kind.printSettingsName);
        const PrintLayout* full = FullInvoiceLayoutFor(kind.code);
        ASSERT_TRUE(full) << kind.code;
        EXPECT_EQ(full->name, kind.reprintLayout);
    }
    // These three codes have a full-invoice layout, while "0000010" has no issue layout.
    for (const char* onBehalf : {"0000010", "0002010", "0009010"})
        EXPECT_TRUE(FullInvoiceLayoutFor(onBehalf)) << onBehalf;
    EXPECT_FALSE(IssueLayoutFor("0000010"));
}

// The samples of the print adjustment in a fresh database.
class SampleInvoices : public ::testing::Test {
protected:
    // The database is created in the temporary home with the fixed clock, and the callback returns
    // an empty string for any argument. The login's tax office fields are set because the filled
    // SWJG_MC box shows the login's value.
    SampleInvoices()
    {
        CreateDatabase(home.Dir(), AppConfig(home.Dir()), clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        login.SWJG_MC = "澜州市地方税务局";
        login.SWJG_DM = "24201000000";
    }
    // Dereferences the issue layout without a check, so the kind must have one. Records are always
    // read from the print-test table.
    std::vector<FilledBox> Filled(const char* kind, const char* lsh)
    {
        const PrintLayout& layout = *IssueLayoutFor(kind);
        return FillLayout(layout, LoadIssueRecord(store, layout, lsh, IssueTable::PrintTest, login));
    }

    // Declared before the other members so it exists when the constructor body uses its directory.
    test::TempHome home;
    test::FixedClock clock;
    LocalStore store;
    LoginContext login;
};

TEST_F(SampleInvoices, FillEveryBoxOfTheGeneralLayout)
{
    // Sample record "1" has two detail rows, so XMMC and JEXX print one line per row in order. The
    // total 782 prints as "782.00".
    const auto boxes = Filled("0000011", "1");
    EXPECT_EQ(BoxNamed(boxes, "FP_HM").lines, Lines{"00467356"});
    EXPECT_EQ(BoxNamed(boxes, "FWM").lines, Lines{"00000000000000000000"});
    EXPECT_EQ(BoxNamed(boxes, "CXM").lines, Lines{"2010 0101 2604 9564 0542 "});
    EXPECT_EQ(BoxNamed(boxes, "XMMC").lines, (Lines{"旅店业-住宿费", "旅店业-会议室租用"}));
    EXPECT_EQ(BoxNamed(boxes, "JEXX").lines, (Lines{"500.00", "282.00"}));
    EXPECT_EQ(BoxNamed(boxes, "BZ").lines, Lines{"无88888"});
    EXPECT_EQ(BoxNamed(boxes, "KPJE_XX").lines, Lines{"782.00"});
    EXPECT_EQ(BoxNamed(boxes, "FPNO_DM").lines, Lines{"24200001000100000001"});
    EXPECT_EQ(BoxNamed(boxes, "SWJG_MC").lines, Lines{"澜州市地方税务局"});
    EXPECT_EQ(BoxNamed(boxes, "SIGN_XX").lines, Lines{"￥"});
}

TEST_F(SampleInvoices, ConstructionPrintsFlagsAndTheFirstRowOnly)
{
    // Adds a second detail row to record "2" and clears its payer flag. JSXM and JE then list both
    // rows ("18" becomes "18.00"), while XMMC still prints only the first row.
    store.Exec("INSERT INTO 澜州省建筑安装业发票明细(开票记录明细流水号,开票记录流水号,项目名称,项目编号,结算项目,完税证号,金额)"
               " VALUES('2-2','2','第二项目','BH2','尾款','WSZ2',18)");
    store.Exec("UPDATE 打印调试 SET 付款方标记='0' WHERE 开票记录流水号='2'");
    const auto boxes = Filled("0002011", "2");
    EXPECT_EQ(BoxNamed(boxes, "FKFBJ").lines, Lines{"否"});
    EXPECT_EQ(BoxNamed(boxes, "SKFBJ").lines, Lines{"是"});
    EXPECT_EQ(BoxNamed(boxes, "XMMC").lines, Lines{"测试项目最大长度串"});
    EXPECT_EQ(BoxNamed(boxes, "JSXM").lines, (Lines{"工程进度款", "尾款"}));
    EXPECT_EQ(BoxNamed(boxes, "JE").lines, (Lines{"782.00", "18.00"}));
}

TEST_F(SampleInvoices, RealEstateAndInsurancePrintTheirOwnColumns)
{
    const auto estate = Filled("0009011", "3");
    EXPECT_EQ(BoxNamed(estate, "JZMJ").lines, Lines{"1.564"});
    EXPECT_EQ(BoxNamed(estate, "SKSX").lines, Lines{"1.预售定金"});
    const auto insurance = Filled("0003012", "4");
    EXPECT_EQ(BoxNamed(insurance, "XZ").lines, Lines{"机动车交通事故责任强制保险"});
    EXPECT_EQ(BoxNamed(insurance, "BFJE").lines, Lines{"782.00"});
    EXPECT_EQ(BoxNamed(insurance, "GSWZ").lines, Lines{"www.example.com.cn"});
}

TEST_F(SampleInvoices, AnInvoiceThatIsNotStoredPrintsTheBareForm)
{
    // With no stored record the data boxes are empty. This includes SWJG_DM, even though the
    // fixture's login holds a value for it. The fixed SIGN_DX text still prints.
    const auto boxes = Filled("0000011", "no-such");
    EXPECT_TRUE(BoxNamed(boxes, "FWM").lines.empty());
    EXPECT_TRUE(BoxNamed(boxes, "XMMC").lines.empty());
    EXPECT_TRUE(BoxNamed(boxes, "SWJG_DM").lines.empty());
    EXPECT_EQ(BoxNamed(boxes, "SIGN_DX").lines, Lines{"⊕"});
}

TEST_F(SampleInvoices, IssuedInvoicesAreReadFromTheMainTable)
{
    // The sample rows exist only in the print-test table, so serial "1" has no main row in the
    // issued table.
    const PrintLayout& layout = *IssueLayoutFor("0000011");
    EXPECT_FALSE(LoadIssueRecord(store, layout, "1", IssueTable::Issued, login).hasMain);
    EXPECT_TRUE(LoadIssueRecord(store, layout, "1", IssueTable::PrintTest, login).hasMain);
}

TEST(FullInvoiceLayouts, ShowTheStatusStampAndTheCapitalsOfTheRecord)
{
    // A hand-made record with no database: FPZT "3" gives the 红 字 stamp. FKF_BJ "1" gives 是, and
    // the absent payee flag gives 否. Each detail amount and the main amount are formatted with two
    // decimals.
    LayoutRecord record;
    record.hasMain = true;
    record.main = {{"FPZT", "3"}, {"FKF_BJ", "1"}, {"JEXX", "5"}};
    record.details = {{{"JSXM", "a"}, {"JEXX", "1.5"}}, {{"JSXM", "b"}, {"JEXX", "3.5"}}};
    const auto boxes = FillLayout(*FullInvoiceLayoutFor(kind::Construction), record);
    EXPECT_EQ(BoxNamed(boxes, "STAMP").lines, Lines{"红 字"});
    EXPECT_EQ(BoxNamed(boxes, "FK_SFZB").lines, Lines{"是"});
    EXPECT_EQ(BoxNamed(boxes, "SK_SFZB").lines, Lines{"否"});
    EXPECT_EQ(BoxNamed(boxes, "JEXX_LIST").lines, (Lines{" 1.50", " 3.50"}));
    EXPECT_EQ(BoxNamed(boxes, "JEXX").lines, Lines{" 5.00"});
    EXPECT_EQ(BoxNamed(boxes, "TITLE").lines, Lines{"建 筑 业 统 一 网 络 发 票  发 票 联"});
    EXPECT_EQ(BoxNamed(boxes, "NOTE").lines, Lines{"提示：离线扫码，发票状态不能显示（正常、作废、红字）"});
}

TEST(LayoutUnits, PixelsAreScreenPixels)
{
    // At 96 pixels per inch, 96 px is 25.4 mm and 10 mm is 37.8 px, which rounds to 38. The listed
    // pixel counts survive the round trip.
    EXPECT_NEAR(PixelsToMm(96), 25.4, 1e-9);
    EXPECT_EQ(MmToPixels(10), 38);
    for (int px : {0, 1, 30, 45, 50, 70})
        EXPECT_EQ(MmToPixels(PixelsToMm(px)), px);
}

} // namespace
} // namespace kvnt
