/*
 * Checks how InvoiceRecord and InvoiceDetailLine values move between datasets, two-table packets
 * and the local store. SampleRecord and SampleLine fill the fields with distinct values. KindPart
 * passes a line through one kind's detail columns, so only that kind's fields survive, and the
 * round trips are compared against that result. The packet test writes one main row and two equal
 * lines for each issuable kind, reads them back and compares them whole. The store tests insert
 * inside one transaction and read columns back by their local names.
 */
#include "InvoicingDatabase.h"

#include "foundation/DataSet.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

InvoiceRecord SampleRecord(const InvoiceKind& kind)
{
    InvoiceRecord r;
    r.KPJL_LSH = "000000000000042";
    r.FPZL_DM = std::string(kind.code);
    r.YS_FP_DM = "242012600011";
    r.YS_FP_HM = "00000042";
    // A kind with a fixed JMM keeps it: the store test expects 202 for Construction and 902 for
    // RealEstate. Every other kind gets 748.
    r.JMM = kind.fixedJmm.empty() ? "748" : std::string(kind.fixedJmm);
    // The store shows JEXX, ZNJ_JE and DSCCS_JE divided by 100. So 12345 reads back as 123.45, 150
    // as "1.5" and 99 as "0.99".
    r.JEXX = 12345;
    r.FWM = "12345678901234567890";
    r.FPZT = "1";
    // The ampersand and the angle brackets must survive packet writing and reading, and must reach
    // the store unchanged.
    r.FKF_MC = "付款方 & <公司>";
    r.KPR = "张三";
    r.KP_RQ = "2026-12-12";
    r.DYCS = 1;
    r.SKF_BJ = "1";
    r.FKF_BJ = "0";
    r.LRRY_DM = "420100000000001";
    r.BZ = "备注";
    r.FHR_MC = "复核";
    r.ZNJ_JE = 150;
    r.DSCCS_JE = 99;
    r.MJ_BJ = "1";
    return r;
}

InvoiceDetailLine SampleLine()
{
    InvoiceDetailLine l;
    l.KPJLMX_LSH = "000000000000007";
    l.KPJL_LSH = "000000000000042";
    l.XM_MC = "饮食业-餐费";
    l.XM_BH = "BH01";
    l.JSXM = "结算";
    l.WSZ_HM = "W1";
    l.BDCLPH = "1-101";
    l.JZMJ = "88.25";
    l.DJ = "12000.5";
    l.KXXZ = "1.预售定金";
    l.CBXZ = "交强险";
    l.BDH = "PD1";
    l.SM = "说明";
    l.JEXX = 12345;
    l.JE = 12345;
    return l;
}

// What a record keeps of the sample when only the kind's fields travel.
InvoiceDetailLine KindPart(const InvoiceKind& kind, const InvoiceDetailLine& line)
{
    // The kind's detail columns drop every field the kind does not carry, so the result is what a
    // packet or the store can give back for that kind.
    DataSet detail;
    detail.Define(DetailDataSetColumns(kind));
    AppendLine(detail, kind, line);
    return LineFromRow(detail, kind, 0);
}

TEST(InvoiceRecordTest, RecordsTravelThroughPacketsUnchanged)
{
    test::RecordingPrompter prompter;
    for (const InvoiceKind& kind : InvoiceKinds()) {
        if (!kind.Issuable())
            continue;
        DataSet main, detail;
        main.Define(MainDataSetColumns());
        detail.Define(DetailDataSetColumns(kind));
        const InvoiceRecord record = SampleRecord(kind);
        const InvoiceDetailLine line = KindPart(kind, SampleLine());
        AppendRecord(main, record);
        AppendLine(detail, kind, line);
        // The two lines are equal, so reading back row 1 shows that the second row is decoded too.
        AppendLine(detail, kind, line);

        const std::string packet = WriteTwoTablePacket(main, detail, MainPacketTable,
                                                       std::string(kind.packetDetailTable), "insert", "insert",
                                                       std::nullopt, prompter);
        ASSERT_FALSE(packet.empty()) << kind.code;
        DataSet mainBack, detailBack;
        ASSERT_TRUE(ReadTwoTablePacket(packet, mainBack, detailBack));
        ASSERT_EQ(mainBack.RowCount(), 1u);
        ASSERT_EQ(detailBack.RowCount(), 2u);
        EXPECT_EQ(RecordFromRow(mainBack, 0), record) << kind.code;
        EXPECT_EQ(LineFromRow(detailBack, kind, 1), line) << kind.code;
        EXPECT_EQ(detailBack.tableName, kind.packetDetailTable);
    }
    // Every kind's packet was written without a single prompt.
    EXPECT_TRUE(prompter.messages.empty());
}

TEST(InvoiceRecordTest, KindPartKeepsOnlyTheKindsFields)
{
    const InvoiceDetailLine general = KindPart(*FindKind(kind::General), SampleLine());
    EXPECT_EQ(general.XM_MC, "饮食业-餐费");
    EXPECT_EQ(general.JEXX, 12345);
    // General carries XM_MC and JEXX but not JE or XM_BH. InsuranceOnePart is the other way round
    // for the three fields checked.
    EXPECT_EQ(general.JE, 0);
    EXPECT_EQ(general.XM_BH, "");
    const InvoiceDetailLine insurance = KindPart(*FindKind(kind::InsuranceOnePart), SampleLine());
    EXPECT_EQ(insurance.JE, 12345);
    EXPECT_EQ(insurance.JEXX, 0);
    EXPECT_EQ(insurance.XM_MC, "");
}

class InvoiceStoreTest : public ::testing::Test {
protected:
    // The reply as the server would send it for the kind, stored locally.
    void StoreSample(const InvoiceKind& kind, InvoiceRecord record)
    {
        DataSet main, detail;
        main.Define(MainDataSetColumns());
        detail.Define(DetailDataSetColumns(kind));
        AppendRecord(main, record);
        AppendLine(detail, kind, SampleLine());
        // Both inserts share one transaction, and an exception from either one skips Commit. The
        // refusal test then finds only the single earlier General row.
        LocalStore::Transaction transaction(db.store);
        InsertMainRow(db.store, kind, main, 0);
        InsertDetailRow(db.store, kind, detail, 0);
        transaction.Commit();
    }

    StoreRow MainRow(const std::string& serial)
    {
        const auto rows = db.store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 开票记录流水号=:id", {{":id", serial}});
        EXPECT_EQ(rows.size(), 1u);
        // A wrong count is reported by the EXPECT above. An empty StoreRow is returned, so front()
        // is never called when there are no rows.
        return rows.empty() ? StoreRow() : rows.front();
    }

    test::InvoicingDatabase db;
};

TEST_F(InvoiceStoreTest, EachKindStoresItsOwnColumns)
{
    // Per kind, columns that it stores and columns that stay empty.
    const struct {
        const char* kind;
        std::vector<std::pair<const char*, const char*>> stored;
        std::vector<const char*> empty;
    } cases[] = {
        {kind::General, {{"备注", "备注"}, {"加密码", "748"}}, {"收款方标记", "付款方标记", "滞纳金金额", "复核人名称"}},
        {kind::Construction, {{"收款方标记", "1"}, {"付款方标记", "0"}, {"加密码", "202"}}, {"备注", "滞纳金金额"}},
        {kind::RealEstate, {{"备注", "备注"}, {"加密码", "902"}}, {"收款方标记", "代收车船税金额"}},
        {kind::InsuranceTwoPart,
         {{"备注", "备注"}, {"滞纳金金额", "1.5"}, {"代收车船税金额", "0.99"}, {"复核人名称", "复核"}},
         {"收款方标记"}},
    };
    // Main rows stay in the store between cases, so each case gives its record its own serial: K1,
    // K2 and so on.
    int serial = 0;
    for (const auto& c : cases) {
        const InvoiceKind& kind = *FindKind(c.kind);
        InvoiceRecord record = SampleRecord(kind);
        record.KPJL_LSH = "K" + std::to_string(++serial);
        StoreSample(kind, record);

        const StoreRow row = MainRow(record.KPJL_LSH);
        // 发票名称 comes from KindName of the kind, not from any record field.
        EXPECT_EQ(row.Text("发票名称"), KindName(c.kind));
        EXPECT_EQ(row.Number("金额小写"), 123.45);
        EXPECT_EQ(row.Integer("打印次数"), 1);
        EXPECT_EQ(row.Text("付款方名称"), "付款方 & <公司>");
        for (const auto& [column, value] : c.stored)
            EXPECT_EQ(row.Text(column), value) << c.kind << " " << column;
        // A column that the kind does not store is NULL, not empty text.
        for (const char* column : c.empty)
            EXPECT_TRUE(row.IsNull(column)) << c.kind << " " << column;

        // Detail lines carry SampleLine's serial, not the K serial, so they are selected by it.
        // The DELETE after each case keeps the count at one.
        const auto lines = db.store.Query("SELECT * FROM " + std::string(kind.localDetailTable) +
                                              " WHERE 开票记录流水号=:id",
                                          {{":id", std::string("000000000000042")}});
        ASSERT_EQ(lines.size(), 1u) << c.kind;
        EXPECT_EQ(LineFromStoreRow(kind, lines.front()), KindPart(kind, SampleLine())) << c.kind;
        db.store.Exec("DELETE FROM " + std::string(kind.localDetailTable));
    }
}

TEST_F(InvoiceStoreTest, StoredRecordReadsBackAsTheStoredFields)
{
    const InvoiceKind& kind = *FindKind(kind::InsuranceOnePart);
    const InvoiceRecord record = SampleRecord(kind);
    StoreSample(kind, record);
    // LRRY_DM and MJ_BJ were set in the sample but have no local column, so they come back empty.
    const InvoiceRecord back = RecordFromStoreRow(MainRow(record.KPJL_LSH));
    EXPECT_EQ(back.JEXX, 12345);
    EXPECT_EQ(back.ZNJ_JE, 150);
    EXPECT_EQ(back.DSCCS_JE, 99);
    EXPECT_EQ(back.FKF_MC, record.FKF_MC);
    EXPECT_EQ(back.LRRY_DM, "");  // no local column
    EXPECT_EQ(back.MJ_BJ, "");
}

TEST_F(InvoiceStoreTest, OutsideTextIsStoredVerbatimAndARowWithoutSerialIsRefused)
{
    const InvoiceKind& kind = *FindKind(kind::General);
    InvoiceRecord record = SampleRecord(kind);
    // The text is bound as a value, so it is stored exactly as given, and the table is still there
    // for the read below.
    record.FKF_MC = "x'); DROP TABLE 网络发票开票记录主表;--";
    StoreSample(kind, record);
    EXPECT_EQ(MainRow(record.KPJL_LSH).Text("付款方名称"), record.FKF_MC);

    // A serial made only of spaces counts as none, and the store refuses it with StoreError.
    record.KPJL_LSH = "  ";
    EXPECT_THROW(StoreSample(kind, record), StoreError);
    EXPECT_EQ(db.store.Query("SELECT COUNT(*) AS n FROM 网络发票开票记录主表 WHERE 发票种类代码=:k",
                             {{":k", std::string(kind::General)}})
                  .front()
                  .Integer("n"),
              1);
    // A kind that is not issuable is refused with std::invalid_argument rather than StoreError.
    EXPECT_THROW(StoreSample(*FindKind(kind::FreightNullPage), SampleRecord(kind)), std::invalid_argument);
}

} // namespace
} // namespace kvnt
