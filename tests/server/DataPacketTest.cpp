/*
 * Tests the server packet layer in both directions. WriteOneTablePacket and WriteTwoTablePacket
 * turn DataSet tables into a GBK-encoded XML document: a fixed declaration, then for each table
 * its column definitions under fs and its rows under rs. ReadOneTablePacket and ReadTwoTablePacket
 * parse such replies back into tables. The helpers build packets from this file's UTF-8 text
 * through Utf8ToGbk, and Untouchable with ExpectUntouched checks that a failed read leaves its
 * target table as it was. The last test compares the byte-level routines AppendAttributeText and
 * AppendGbk with the general converter over lead and trail byte pairs.
 */
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "server/DataPacket.h"
#include "server/PacketText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvnt {
namespace {

// Every written packet starts with exactly this declaration, as the round-trip test checks at
// offset 0.
const std::string kDeclaration = R"(<?xml version="1.0" encoding="GBK"?>)";

// A packet as the server sends it: the UTF-8 text of this file turned into GBK bytes.
std::string Packet(const std::string& body)
{
    return Utf8ToGbk(kDeclaration + body);
}

// One-table packet for table T_A. flag defaults to "true"; the failure tests pass "false".
std::string OneTable(const std::string& fs, const std::string& rs, const std::string& flag = "true")
{
    return Packet(R"(<xml><data flag=")" + flag + R"(" tbname="T_A" action="update"><fs>)" + fs + "</fs><rs>" +
                  rs + "</rs></data></xml>");
}

// Two string columns with ids c0 and c1 and names A and B, shared by many of the reading tests.
const std::string kTwoTextColumns = R"(<f id="c0" name="A" type="string" size="10" scale="0"/>)"
                                    R"(<f id="c1" name="B" type="string" size="10" scale="0"/>)";

// Defines the columns, then appends each row and sets its cells as text in order. A row shorter
// than the columns leaves its remaining cells as AppendRow made them.
DataSet Table(std::vector<DataColumn> columns, const std::vector<std::vector<std::string>>& rows)
{
    DataSet table;
    table.Define(std::move(columns));
    for (const auto& row : rows) {
        const std::size_t r = table.AppendRow();
        for (std::size_t c = 0; c < row.size(); ++c)
            table.SetText(r, c, row[c]);
    }
    return table;
}

// A table that a test expects a failed read to leave alone.
DataSet Untouchable()
{
    DataSet table = Table({{"OLD", ColumnType::Text, 5, 0}}, {{"keep"}});
    table.tableName = "T_OLD";
    return table;
}

// The count checks are ASSERTs, so a table that changed shape stops the check before the indexing
// that follows.
void ExpectUntouched(const DataSet& table)
{
    EXPECT_EQ(table.tableName, "T_OLD");
    ASSERT_EQ(table.Columns().size(), 1u);
    EXPECT_EQ(table.Columns()[0].name, "OLD");
    ASSERT_EQ(table.RowCount(), 1u);
    EXPECT_EQ(table.Text(0, 0), "keep");
}

// ---- writing ----

TEST(DataPacketWrite, GivesTheExactDocumentInGbk)
{
    // For Decimal, the third and fourth values come out as scale 2 and size 18. A size of 0, as
    // for FPZT and KPR, is written as 8.
    DataSet table = Table({{"KPJL_LSH", ColumnType::Text, 15, 0},
                           {"JE", ColumnType::Decimal, 2, 18},
                           {"FPZT", ColumnType::Integer, 0, 0},
                           {"KPR", ColumnType::Text, 0, 0}},
                          {{"200000000000001", "12.50", "1", "张三"}});
    // The null cell is written as an empty attribute, c2="".
    table.SetNull(0, 2);
    test::RecordingPrompter prompter;

    const std::string packet = WriteOneTablePacket(table, "T_KVNT_KPJLZB_", "update", prompter);

    EXPECT_EQ(GbkToUtf8(packet),
              kDeclaration + R"(<xml><data flag="true" tbname="T_KVNT_KPJLZB_" action="update"><fs>)"
                             R"(<f id="c0" name="KPJL_LSH" type="string" size="15" scale="0"/>)"
                             R"(<f id="c1" name="JE" type="float" size="18" scale="2"/>)"
                             R"(<f id="c2" name="FPZT" type="int" size="8" scale="0"/>)"
                             R"(<f id="c3" name="KPR" type="string" size="8" scale="0"/>)"
                             R"(</fs><rs><r c0="200000000000001" c1="12.50" c2="" c3="张三"/></rs></data></xml>)");
    EXPECT_NE(packet.find("\xD5\xC5\xC8\xFD"), std::string::npos) << "张三 travels as GBK bytes";
    EXPECT_TRUE(prompter.messages.empty());
}

// Integer and Boolean become int, the three numeric types become float, Date and DateTime become
// date, and Text and WideText become string. For the floats the fourth value is written as size
// and the third as scale; a size of 0 falls back to 8, while Integer with 4 keeps 4.
TEST(DataPacketWrite, MapsEveryColumnTypeToItsWireType)
{
    struct Case {
        ColumnType type;
        int size, precision;
        std::string wire;
    } cases[] = {
        {ColumnType::Integer, 0, 0, R"(type="int" size="8" scale="0")"},
        {ColumnType::Integer, 4, 0, R"(type="int" size="4" scale="0")"},
        {ColumnType::Boolean, 0, 0, R"(type="int" size="8" scale="0")"},
        {ColumnType::Float, 0, 15, R"(type="float" size="15" scale="0")"},
        {ColumnType::Currency, 4, 19, R"(type="float" size="19" scale="4")"},
        {ColumnType::Decimal, 2, 18, R"(type="float" size="18" scale="2")"},
        {ColumnType::Date, 0, 0, R"(type="date" size="8" scale="0")"},
        {ColumnType::DateTime, 0, 0, R"(type="date" size="8" scale="0")"},
        {ColumnType::Text, 40, 0, R"(type="string" size="40" scale="0")"},
        {ColumnType::WideText, 0, 0, R"(type="string" size="8" scale="0")"},
    };
    for (const Case& c : cases) {
        test::RecordingPrompter prompter;
        const std::string packet =
            WriteOneTablePacket(Table({{"X", c.type, c.size, c.precision}}, {}), "T", "a", prompter);
        EXPECT_NE(packet.find(R"(<f id="c0" name="X" )" + c.wire + "/>"), std::string::npos)
            << static_cast<int>(c.type) << " " << c.size << ": " << packet;
    }
}

// With no rows, rs is written as the self-closing element <rs/>, and every column is still
// defined.
TEST(DataPacketWrite, EmptyTableGivesAllColumnsAndNoRows)
{
    test::RecordingPrompter prompter;
    const std::string packet = WriteOneTablePacket(
        Table({{"A", ColumnType::Text, 5, 0}, {"B", ColumnType::Integer, 0, 0}}, {}), "T", "update", prompter);
    EXPECT_NE(packet.find(R"(<fs><f id="c0" name="A" type="string" size="5" scale="0"/>)"
                          R"(<f id="c1" name="B" type="int" size="8" scale="0"/></fs><rs/>)"),
              std::string::npos)
        << packet;
}

// A default DataSet has no columns defined, so both writers return an empty string.
TEST(DataPacketWrite, ClosedTableGivesNothing)
{
    test::RecordingPrompter prompter;
    EXPECT_EQ(WriteOneTablePacket(DataSet(), "T", "update", prompter), "");
    EXPECT_EQ(WriteTwoTablePacket(DataSet(), DataSet(), "M", "D", "insert", "insert", std::nullopt, prompter), "");
}

// The refused value sits in the middle row. Both writers give up with an empty result and record
// exactly one system message that quotes the value, so the row after it is never reached. The
// two-table writer refuses in its detail table even when a signature is given.
TEST(DataPacketWrite, RefusedValueAbandonsThePacketWithTheWarning)
{
    struct Case {
        std::string value;
    } cases[] = {{"O'Brien"}, {"'"}, {"表情\xF0\x9F\x98\x80"} /* no GBK form */};
    for (const Case& c : cases) {
        DataSet main = Table({{"A", ColumnType::Text, 20, 0}}, {{"fine"}});
        DataSet detail = Table({{"A", ColumnType::Text, 20, 0}}, {{"fine"}, {c.value}, {"never read"}});
        test::RecordingPrompter one, two;
        EXPECT_EQ(WriteOneTablePacket(detail, "T", "update", one), "");
        EXPECT_EQ(one.messages, std::vector<std::string>{"system:发现非法字符：" + c.value});
        EXPECT_EQ(WriteTwoTablePacket(main, detail, "M", "D", "insert", "insert",
                                      PacketSignature{"v", "g", "u"}, two),
                  "");
        EXPECT_EQ(two.messages, std::vector<std::string>{"system:发现非法字符：" + c.value});
    }
}

// The order checked here: mainData closes before subData opens, and the ca element with v, g and u
// comes after subData.
TEST(DataPacketWrite, TwoTablePacketCarriesMainDetailAndSignatureInOrder)
{
    DataSet main = Table({{"FPZL_DM", ColumnType::Text, 12, 0}}, {{"144011900111"}});
    DataSet detail = Table({{"XMMC", ColumnType::Text, 40, 0}}, {{"办公用品"}, {"服务费"}});
    test::RecordingPrompter prompter;

    const std::string packet = GbkToUtf8(WriteTwoTablePacket(main, detail, "T_KVNT_KPJLZB_", "T_KVNT_MX_", "insert",
                                                             "insert", PacketSignature{"签名|原文|", "", "某CA"},
                                                             prompter));

    const auto at = [&](const std::string& part) { return packet.find(part); };
    ASSERT_NE(at(R"(<xml><mainData flag="true" tbname="T_KVNT_KPJLZB_" action="insert"><fs>)"), std::string::npos)
        << packet;
    EXPECT_LT(at("</mainData>"), at(R"(<subData flag="true" tbname="T_KVNT_MX_" action="insert"><fs>)"));
    EXPECT_NE(at(R"(<rs><r c0="办公用品"/><r c0="服务费"/></rs></subData>)"), std::string::npos) << packet;
    EXPECT_NE(at("</subData><ca><v>签名|原文|</v><g></g><u>某CA</u></ca></xml>"), std::string::npos) << packet;

    // A missing signature, or one whose first field is empty, writes no ca element, and the packet
    // ends straight after subData.
    for (const std::optional<PacketSignature>& none : {std::optional<PacketSignature>(),
                                                       std::optional<PacketSignature>(PacketSignature{"", "g", "u"})}) {
        const std::string plain = WriteTwoTablePacket(main, detail, "M", "D", "insert", "insert", none, prompter);
        EXPECT_EQ(plain.find("<ca>"), std::string::npos);
        EXPECT_NE(plain.find("</subData></xml>"), std::string::npos);
    }
}

// ---- reading ----

TEST(DataPacketRead, MapsWireTypesToColumns)
{
    struct Case {
        std::string attributes;
        ColumnType type;
        int size;
    } cases[] = {
        {R"(type="int" size="4")", ColumnType::Integer, 0},
        {R"(type="float" size="18" scale="2")", ColumnType::Float, 0},
        {R"(type="date" size="8")", ColumnType::Text, 20},
        {R"(type="text" size="8")", ColumnType::WideText, 0},
        {R"(type="string" size="30")", ColumnType::Text, 30},
        {R"(type="varchar" size="12")", ColumnType::Text, 12},
        {R"(type="string")", ColumnType::Text, 50},
        {R"(type="string" size="abc")", ColumnType::Text, 50},
        {R"(type="string" size="0")", ColumnType::Text, 50},
        {R"(type="string" size="-3")", ColumnType::Text, 50},
    };
    for (const Case& c : cases) {
        DataSet table;
        ASSERT_TRUE(ReadOneTablePacket(OneTable(R"(<f id="c0" name="X" )" + c.attributes + "/>", ""), table))
            << c.attributes;
        ASSERT_EQ(table.Columns().size(), 1u);
        EXPECT_EQ(table.Columns()[0].type, c.type) << c.attributes;
        EXPECT_EQ(table.Columns()[0].size, c.size) << c.attributes;
        EXPECT_EQ(table.tableName, "T_A");
    }
}

// The DateTime column comes back as Text of size 20 and the Decimal as Float. A line break, &, <
// and > inside a value survive the escaping in both directions.
TEST(DataPacketRead, RoundTripKeepsTextsDatesAndDecimals)
{
    DataSet written = Table({{"NSR_MC", ColumnType::Text, 80, 0},
                             {"KPRQ", ColumnType::DateTime, 0, 0},
                             {"JE", ColumnType::Decimal, 2, 18},
                             {"BZ", ColumnType::WideText, 0, 0},
                             {"FPZT", ColumnType::Integer, 0, 0}},
                            {{"广州市天河区某某贸易有限公司", "2026-12-12 10:30:00", "12345.67", "第一行\n第二行 & <备注>", "1"},
                             {"", "", "", "", ""}});
    written.SetNull(1, 0);
    test::RecordingPrompter prompter;
    const std::string packet = WriteOneTablePacket(written, "T_KVNT_KPJLZB_", "update", prompter);
    ASSERT_EQ(packet.rfind(kDeclaration, 0), 0u);

    DataSet read;
    ASSERT_TRUE(ReadOneTablePacket(packet, read));

    EXPECT_EQ(read.tableName, "T_KVNT_KPJLZB_");
    ASSERT_EQ(read.RowCount(), 2u);
    EXPECT_EQ(read.Text(0, "NSR_MC"), "广州市天河区某某贸易有限公司");
    EXPECT_EQ(read.Columns()[1].type, ColumnType::Text);
    EXPECT_EQ(read.Columns()[1].size, 20);
    EXPECT_EQ(read.Text(0, "KPRQ"), "2026-12-12 10:30:00");
    EXPECT_EQ(read.Columns()[2].type, ColumnType::Float);
    EXPECT_DOUBLE_EQ(read.Number(0, "JE"), 12345.67);
    EXPECT_EQ(read.Text(0, "BZ"), "第一行\n第二行 & <备注>");
    EXPECT_EQ(read.Text(0, "FPZT"), "1");
    // A null travels as "": a text comes back empty, a number comes back null.
    EXPECT_FALSE(read.IsNull(1, 0));
    EXPECT_EQ(read.Text(1, 0), "");
    EXPECT_TRUE(read.IsNull(1, 2));
    EXPECT_TRUE(read.IsNull(1, 4));
}

// Named entities and decimal and hex character references are resolved. A tab, and a CR LF pair,
// each read as a single space, as in XML attribute normalisation.
TEST(DataPacketRead, ResolvesReferencesAndWhiteSpaceLikeXml)
{
    DataSet table;
    ASSERT_TRUE(ReadOneTablePacket(
        OneTable(kTwoTextColumns, "<r c0=\"a&amp;b &#x4E2D;&#25991; &lt;&gt;&quot;&apos;\" c1=\"x\ty\r\nz\"/>"),
        table));
    EXPECT_EQ(table.Text(0, 0), "a&b 中文 <>\"'");
    EXPECT_EQ(table.Text(0, 1), "x y z");
}

// Cells are matched to columns by the attribute name that equals the column id, in any order. The
// unknown attributes x and c2 are skipped.
TEST(DataPacketRead, MatchesCellsByNameWhateverTheirOrder)
{
    DataSet table;
    ASSERT_TRUE(ReadOneTablePacket(OneTable(kTwoTextColumns, R"(<r c1="b" x="?" c0="a" c2="extra"/>)"),
                                   table));
    EXPECT_EQ(table.Text(0, 0), "a");
    EXPECT_EQ(table.Text(0, 1), "b");
}

// flag="false" makes the read fail before it changes anything.
TEST(DataPacketRead, FlagFalseLeavesTheTableUntouched)
{
    DataSet table = Untouchable();
    EXPECT_FALSE(ReadOneTablePacket(OneTable(kTwoTextColumns, R"(<r c0="a" c1="b"/>)", "false"), table));
    ExpectUntouched(table);
}

TEST(DataPacketRead, UnreadablePacketFailsAndLeavesTheTableAsItWas)
{
    const std::string goodRow = R"(<r c0="a" c1="b"/>)";
    const std::string whole = OneTable(kTwoTextColumns, goodRow);
    struct Case {
        std::string name;
        std::string packet;
    } cases[] = {
        {"row without c1", OneTable(kTwoTextColumns, goodRow + R"(<r c0="a"/>)")},
        {"truncated", whole.substr(0, whole.size() - 20)},
        // 鍥 is three UTF-8 bytes: the third leads a pair that the quote cannot end
        {"UTF-8 bytes declared GBK", kDeclaration + R"(<xml><data flag="true" tbname="T"><fs>)" + kTwoTextColumns +
                                         R"(</fs><rs><r c0="鍥" c1="b"/></rs></data></xml>)"},
        {"lead byte without trail", Packet(R"(<xml><data tbname="T"><fs>)" + kTwoTextColumns + "</fs><rs><r c0=\"") +
                                        "\xD6" + R"(" c1="b"/></rs></data></xml>)"},
        {"reply of another command", Utf8ToGbk("■纳税人识别号不存在！")},
        {"empty reply", ""},
        {"other document element", Packet("<reply><data tbname=\"T\"/></reply>")},
        {"other declared encoding", R"(<?xml version="1.0" encoding="ISO-8859-1"?><xml><data tbname="T"><fs>)" +
                                        kTwoTextColumns + "</fs><rs>" + goodRow + "</rs></data></xml>"},
        {"no data element", Packet("<xml/>")},
        {"no tbname", Packet("<xml><data flag=\"true\"><fs>" + kTwoTextColumns + "</fs><rs/></data></xml>")},
        {"no fs", Packet(R"(<xml><data tbname="T"><rs/></data></xml>)")},
        {"no rs", Packet(R"(<xml><data tbname="T"><fs>)" + kTwoTextColumns + "</fs></data></xml>")},
        {"empty fs", OneTable("", "")},
        {"column without name", OneTable(R"(<f id="c0" type="string"/>)", "")},
        {"column without type", OneTable(R"(<f id="c0" name="A"/>)", "")},
        {"column name twice", OneTable(R"(<f name="A" type="int"/><f name="A" type="int"/>)", "")},
        {"text among the rows", OneTable(kTwoTextColumns, goodRow + "stray")},
        {"not a whole number", OneTable(R"(<f name="N" type="int"/>)", R"(<r c0="12abc"/>)")},
        {"number too large", OneTable(R"(<f name="N" type="int"/>)", R"(<r c0="2147483648"/>)")},
        {"not a number", OneTable(R"(<f name="N" type="float"/>)", R"(<r c0="nan"/>)")},
        {"number beyond a double", OneTable(R"(<f name="N" type="float"/>)", R"(<r c0="1e999"/>)")},
        {"sign alone", OneTable(R"(<f name="N" type="float"/>)", R"(<r c0="-"/>)")},
        {"point alone", OneTable(R"(<f name="N" type="float"/>)", R"(<r c0="."/>)")},
        {"exponent without digits", OneTable(R"(<f name="N" type="float"/>)", R"(<r c0="1e"/>)")},
        {"cell given twice", OneTable(kTwoTextColumns, R"(<r c0="a" c1="b" c0="c"/>)")},
        {"unknown entity", OneTable(kTwoTextColumns, R"(<r c0="&nbsp;" c1="b"/>)")},
        {"bare ampersand", OneTable(kTwoTextColumns, R"(<r c0="a & b" c1="b"/>)")},
        {"reference to no character", OneTable(kTwoTextColumns, R"(<r c0="&#0;" c1="b"/>)")},
        {"less-than in a value", OneTable(kTwoTextColumns, R"(<r c0="a<b" c1="b"/>)")},
    };
    for (const Case& c : cases) {
        DataSet table = Untouchable();
        EXPECT_FALSE(ReadOneTablePacket(c.packet, table)) << c.name;
        ExpectUntouched(table);
    }
}

// int accepts the full 32-bit range and a leading +. float accepts a leading point, a trailing
// point and an exponent. The text is kept as written, so "1.5E3" is not reformatted.
TEST(DataPacketRead, NumbersInTheirUsualForms)
{
    DataSet table;
    ASSERT_TRUE(ReadOneTablePacket(OneTable(R"(<f name="N" type="int"/><f name="F" type="float"/>)",
                                            R"(<r c0="-2147483648" c1="-.5"/><r c0="+7" c1="1.5E3"/><r c0="2147483647" c1="+7."/>)"),
                                   table));
    EXPECT_EQ(table.Text(0, 0), "-2147483648");
    EXPECT_EQ(table.Text(1, 1), "1.5E3");
}

// An explicit UTF-8 declaration, or no declaration at all, reads the bytes as UTF-8. Bytes that
// are not valid UTF-8 under a UTF-8 declaration fail the read.
TEST(DataPacketRead, DeclaredUtf8IsReadAsUtf8)
{
    for (const std::string& declaration : {std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)"), std::string()}) {
        DataSet table;
        ASSERT_TRUE(ReadOneTablePacket(declaration + R"(<xml><data tbname="T"><fs>)" + kTwoTextColumns +
                                           R"(</fs><rs><r c0="中文" c1="b"/></rs></data></xml>)",
                                       table));
        EXPECT_EQ(table.Text(0, 0), "中文");
    }
    DataSet table;
    EXPECT_FALSE(ReadOneTablePacket(
        R"(<?xml version="1.0" encoding="UTF-8"?><xml><data tbname="T"><fs>)" + kTwoTextColumns +
            "</fs><rs><r c0=\"\xD6\xD0\" c1=\"b\"/></rs></data></xml>",
        table));
}

// 5000 columns and two rows go through a full write and read, so every one of the 5000 attributes
// on a row is matched.
TEST(DataPacketRead, WideTableWithManyAttributes)
{
    std::vector<DataColumn> columns;
    std::vector<std::string> row;
    for (int i = 0; i < 5000; ++i) {
        columns.push_back({"C" + std::to_string(i), ColumnType::Text, 8, 0});
        row.push_back(std::to_string(i * 7));
    }
    test::RecordingPrompter prompter;
    DataSet read;
    ASSERT_TRUE(ReadOneTablePacket(WriteOneTablePacket(Table(columns, {row, row}), "T", "update", prompter), read));
    ASSERT_EQ(read.RowCount(), 2u);
    EXPECT_EQ(read.Text(1, 4999), std::to_string(4999 * 7));
}

// 200000 nested elements inside a row, and 200000 unknown attributes on the next row, are passed
// over. A two-table packet with no mainData or subData still reads as true and leaves the tables
// alone.
TEST(DataPacketRead, DeepNestingAndCrowdsOfAttributesAreHarmless)
{
    std::string deep, junk;
    for (int i = 0; i < 200000; ++i) {
        deep += "<x>";
        junk += " j" + std::to_string(i) + "=\"\"";
    }
    for (int i = 0; i < 200000; ++i)
        deep += "</x>";
    DataSet table;
    ASSERT_TRUE(ReadOneTablePacket(
        OneTable(kTwoTextColumns, R"(<r c0="a" c1="b">)" + deep + "</r><r" + junk + R"( c1="d" c0="c"/>)"), table));
    ASSERT_EQ(table.RowCount(), 2u);
    EXPECT_EQ(table.Text(1, 0), "c");

    DataSet main = Untouchable(), detail = Untouchable();
    EXPECT_TRUE(ReadTwoTablePacket(Packet("<xml>" + deep + "</xml>"), main, detail));
    ExpectUntouched(main);
}

// Each table is rebuilt from its own section. The ca element after subData does not stop the read.
TEST(DataPacketReadTwoTables, RebuildsBothTables)
{
    DataSet main, detail;
    ASSERT_TRUE(ReadTwoTablePacket(
        Packet(R"(<xml><mainData flag="true" tbname="T_M" action="insert"><fs>)" + kTwoTextColumns +
               R"(</fs><rs><r c0="主" c1="表"/></rs></mainData><subData flag="true" tbname="T_D" action="insert"><fs>)" +
               R"(<f name="N" type="int"/></fs><rs><r c0="1"/><r c0="2"/></rs></subData>)"
               R"(<ca><v>x</v><g/><u>y</u></ca></xml>)"),
        main, detail));
    EXPECT_EQ(main.tableName, "T_M");
    EXPECT_EQ(main.Text(0, "B"), "表");
    EXPECT_EQ(detail.tableName, "T_D");
    ASSERT_EQ(detail.RowCount(), 2u);
    EXPECT_EQ(detail.Text(1, 0), "2");
}

// Two-table reading returns true even when a section fails. A main section with flag false stays
// untouched, while the detail keeps the rows read before the row without c1, and nothing after it.
// A missing subData leaves the detail untouched.
TEST(DataPacketReadTwoTables, FailureInOneTableLeavesItAsFarAsItGot)
{
    DataSet main = Untouchable(), detail = Untouchable();
    ASSERT_TRUE(ReadTwoTablePacket(
        Packet(R"(<xml><mainData flag="false" tbname="T_M"><fs>)" + kTwoTextColumns +
               R"(</fs><rs/></mainData><subData tbname="T_D"><fs>)" + kTwoTextColumns +
               R"(</fs><rs><r c0="1" c1="a"/><r c0="2"/><r c0="3" c1="c"/></rs></subData></xml>)"),
        main, detail));
    ExpectUntouched(main);  // flag "false"
    EXPECT_EQ(detail.tableName, "T_D");
    ASSERT_EQ(detail.RowCount(), 1u) << "rows before the broken one stay, the rest is not read";
    EXPECT_EQ(detail.Text(0, 1), "a");

    DataSet onlyMain = Untouchable(), missing = Untouchable();
    EXPECT_TRUE(ReadTwoTablePacket(
        Packet(R"(<xml><mainData tbname="T_M"><fs>)" + kTwoTextColumns + "</fs><rs/></mainData></xml>"), onlyMain,
        missing));
    EXPECT_EQ(onlyMain.tableName, "T_M");
    ExpectUntouched(missing);
}

// A reply that is not XML, or a packet cut short, gives false and leaves both tables as they were.
TEST(DataPacketReadTwoTables, UnparsableReplyIsFalseAndChangesNothing)
{
    for (const std::string& reply : {Utf8ToGbk("■发票号码已使用！"), Packet("<xml><mainData tbname=\"T\">")}) {
        DataSet main = Untouchable(), detail = Untouchable();
        EXPECT_FALSE(ReadTwoTablePacket(reply, main, detail));
        ExpectUntouched(main);
        ExpectUntouched(detail);
    }
}

// ---- the fast GBK path against the converter ----

TEST(PacketText, EveryGbkCharacterReadsAndWritesAsTheConverterDoes)
{
    int characters = 0;
    // Every lead byte from 0x80 with trail bytes from 0x3F. Each sequence must either be refused
    // by both the converter and AppendAttributeText or give the same UTF-8 from both, and every
    // accepted character must go back to the same bytes through AppendGbk as through Utf8ToGbk.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x3F; trail <= 0xFF; ++trail) {
            std::string gbk(1, char(lead));
            if (trail != 0x3F)  // 0x3F stands for "the lead byte alone"
                gbk += char(trail);
            std::string expected;
            try {
                expected = GbkToUtf8(gbk);
            } catch (const std::runtime_error&) {
                expected = "refused";
            }
            std::string read;
            if (!AppendAttributeText(gbk.c_str(), PacketEncoding::Gbk, read))
                read = "refused";
            ASSERT_EQ(read, expected) << std::hex << lead << " " << trail;
            if (read == "refused")
                continue;
            ++characters;
            std::string written;
            ASSERT_TRUE(AppendGbk(read, written));
            ASSERT_EQ(written, Utf8ToGbk(read)) << std::hex << lead << " " << trail;
        }
    }
    // A lower bound on the accepted sequences, so a loop that refused almost everything cannot
    // pass.
    EXPECT_GT(characters, 21000);
}

} // namespace
} // namespace kvnt
