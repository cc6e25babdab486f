/*
 * Checks how MarkIndustriesFromLimits turns the industry list in a limits dataset into flags on
 * the industry code table and the detailed industry table. Each test starts with every flag
 * cleared, passes one list through Mark, then compares the flagged set from Marked and, where it
 * matters, the text of the error log.
 */
#include "InvoicingDatabase.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/StockDownload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kvnt {
namespace {

class IndustryMarkingTest : public ::testing::Test {
protected:
    void SetUp() override { ResetIndustryFlags(db.store); }

    void Mark(const std::string& kind, const std::string& list)
    {
        DataSet limits;
        limits.Define({{"FPZL_DM", ColumnType::Text, 7}, {"XHHYDM", ColumnType::Text, 255}});
        // A Construction row with the same list always comes first. When the given kind is not
        // General, no General row exists, and the blank-list test shows that nothing is then
        // marked.
        for (const std::string& k : {std::string(kind::Construction), kind}) {
            const std::size_t row = limits.AppendRow();
            limits.SetText(row, "FPZL_DM", k);
            limits.SetText(row, "XHHYDM", list);
        }
        // The log is built on the fixed clock, so its entries carry the timestamp that the walk
        // test expects.
        ErrorLog log(db.home.Dir(), db.clock);
        MarkIndustriesFromLimits(db.store, log, limits);
    }

    // "code" per selectable industry and "code/detail" per valid detailed industry.
    std::set<std::string> Marked()
    {
        std::set<std::string> out;
        for (const StoreRow& r : db.store.Query("SELECT 行业代码 FROM 行业代码表 WHERE 选用标记='1'"))
            out.insert(r.Text("行业代码"));
        for (const StoreRow& r : db.store.Query("SELECT 行业标记, 行业代码 FROM 行业明细表 WHERE 有效标记='1'"))
            out.insert(r.Text("行业标记") + "/" + r.Text("行业代码"));
        return out;
    }

    std::string ErrorLogText()
    {
        // The log is read in binary and converted from GBK, so its bytes compare against the UTF-8
        // literals unchanged.
        std::ifstream in(db.home.File(ErrorLog::FileName), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return GbkToUtf8(bytes.str());
    }

    test::InvoicingDatabase db;
};

TEST_F(IndustryMarkingTest, MarksTheIndustriesAndDetailsOfTheList)
{
    EXPECT_TRUE(Marked().empty());
    // Worked example: this list marks industry 7 with details 41 and 42, and industry 5 with
    // detail 03, and logs nothing.
    Mark(kind::General, "7A41B42C5A03");
    EXPECT_EQ(Marked(), (std::set<std::string>{"7", "7/41", "7/42", "5", "5/03"}));
    EXPECT_EQ(ErrorLogText(), "");
}

TEST_F(IndustryMarkingTest, BlankListOrNoGeneralRowMarksNothing)
{
    Mark(kind::General, "   ");
    Mark(kind::RealEstate, "7A41");
    EXPECT_TRUE(Marked().empty());
}

TEST_F(IndustryMarkingTest, RecordWithoutSeparatorStopsTheWalkWithOneLogEntry)
{
    // After 7A41, the record C5 has no separator before C3A04, so the walk stops there. 7/41 stays
    // marked, nothing after it is marked, and the log holds the key exactly once because find and
    // rfind agree.
    Mark(kind::General, "7A41C5C3A04");
    EXPECT_EQ(Marked(), (std::set<std::string>{"7", "7/41"}));
    const std::string log = ErrorLogText();
    const std::string key = "UnitConnDataSet2026-12-12 10:30:00执行sql异常，：";
    EXPECT_NE(log.find(key), std::string::npos) << log;
    EXPECT_EQ(log.find(key), log.rfind(key));
}

TEST_F(IndustryMarkingTest, CodesAreValuesNotStatementText)
{
    // The quotes in this code reach the store only as part of a value, so no row matches and
    // nothing is marked.
    Mark(kind::General, "7' OR '1'='1A41");
    EXPECT_TRUE(Marked().empty());
}

} // namespace
} // namespace kvnt
