/*
 * Checks that ScanPacket fills each target DataSet exactly as the document reader would, and that
 * it returns false for any packet it does not handle. Each accepted packet is read twice:
 * ScanPacket reads it unchanged, and ReadOneTablePacket or ReadTwoTablePacket reads it through
 * ForDocumentReader. ExpectSameTable then compares the table name, every column and every cell of
 * the two results. For the rejected packets the test only requires false, because the document
 * reader's own tests cover how those packets are read.
 */
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "server/DataPacket.h"
#include "server/PacketScanner.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

// The same packet with a comment before its document element: the scanner leaves such a packet to
// the document reader, which reads it exactly as the packet without the comment.
std::string ForDocumentReader(const std::string& packet)
{
    // rfind("<?", 0) == 0 is a starts-with test, so the search for the root skips a leading
    // declaration. For example, in <?xml version="1.0"?><xml>, "?>" is at 19, so declarationEnd is
    // 21 and the comment goes right before <xml>. Without a declaration the search starts at 0.
    const std::size_t declarationEnd = packet.rfind("<?", 0) == 0 ? packet.find("?>") + 2 : 0;
    // The first '<' after the declaration opens the document element, so white space such as
    // "\r\n" after the declaration stays in front of the inserted comment.
    const std::size_t root = packet.find('<', declarationEnd);
    return packet.substr(0, root) + "<!---->" + packet.substr(root);
}

// The ASSERTs on column and row counts stop the comparison before the loops could index past the
// shorter table. Every message carries the case name, and cell messages also carry the row and
// column, so a failure points at one cell.
void ExpectSameTable(const DataSet& a, const DataSet& b, const std::string& name)
{
    EXPECT_EQ(a.tableName, b.tableName) << name;
    ASSERT_EQ(a.Columns().size(), b.Columns().size()) << name;
    for (std::size_t c = 0; c < a.Columns().size(); ++c) {
        EXPECT_EQ(a.Columns()[c].name, b.Columns()[c].name) << name;
        EXPECT_EQ(a.Columns()[c].type, b.Columns()[c].type) << name;
        EXPECT_EQ(a.Columns()[c].size, b.Columns()[c].size) << name;
    }
    ASSERT_EQ(a.RowCount(), b.RowCount()) << name;
    for (std::size_t r = 0; r < a.RowCount(); ++r)
        for (std::size_t c = 0; c < a.Columns().size(); ++c) {
            // A null cell and an empty text are told apart by IsNull, so both the flag and the
            // text are compared.
            EXPECT_EQ(a.IsNull(r, c), b.IsNull(r, c)) << name << " " << r << " " << c;
            EXPECT_EQ(a.Text(r, c), b.Text(r, c)) << name << " " << r << " " << c;
        }
}

// Two column definitions, c0 a string of size 10 and c1 an int of size 8. Rows in the packets give
// their cells as attributes named by these ids.
const std::string kColumns = R"(<fs><f id="c0" name="A" type="string" size="10" scale="0"/>)"
                             R"(<f id="c1" name="N" type="int" size="8" scale="0"/></fs>)";

// Packets that declare GBK are converted from the UTF-8 source text, so their non-ASCII bytes
// match the declared encoding. The UTF-8 case without a declaration is left as written.
std::string Gbk(const std::string& utf8)
{
    return Utf8ToGbk(utf8);
}

TEST(PacketScanner, ReadsUsualPacketsExactlyAsTheDocumentReader)
{
    const std::string declaration = R"(<?xml version="1.0" encoding="GBK"?>)";
    struct Case {
        std::string name;
        std::string packet;
    } cases[] = {
        {"as written", Gbk(declaration + R"(<xml><data flag="true" tbname="T_A" action="update">)" + kColumns +
                           R"(<rs><r c0="中文" c1="1"/><r c0="" c1=""/></rs></data></xml>)")},
        {"laid out with white space",
         Gbk("<?xml version='1.0' encoding='gbk' ?>\r\n<xml>\n <data tbname = 'T' >\n  <fs>\n   <f name=\"A\" "
             "type=\"string\" size=\"x\" />\n  </fs>\n  <rs>\n   <r c0='a \"b\"' />\n  </rs>\n </data>\n</xml >\n")},
        {"references and line ends in values",
         Gbk(declaration + R"(<xml><data tbname="T&amp;U">)" + kColumns +
             "<rs><r c0=\"&lt;&#x4E2D;&#25991;&gt;\r\n\t&apos;&quot;\" c1=\"-7\"/></rs></data></xml>")},
        {"cells in any order, others ignored",
         Gbk(declaration + R"(<xml><data tbname="T">)" + kColumns +
             R"(<rs><r c1="2" x="<&" c0="b" c2="?"/></rs></data></xml>)")},
        {"first of repeated attributes",
         Gbk(declaration + R"(<xml><data tbname="T" tbname="U" flag="true" flag="false">)" +
             R"(<fs><f name="A" name="B" type="int" type="x"/></fs><rs/></data></xml>)")},
        {"UTF-8 without declaration",
         R"(<xml><data tbname="T">)" + kColumns + R"(<rs><r c0="中文" c1=""/></rs></data></xml>)"},
        {"other elements beside the table",
         Gbk(declaration + R"(<xml a="1">text<x><y>a&b>c</y></x><data tbname="T">)" + kColumns +
             R"(<rs/></data><data tbname="second"><z/></data>tail</xml>)")},
    };
    // Some cases are odd but accepted, such as a non-numeric size, repeated attributes, stray
    // elements, or a second data element. For these the test requires only that both readers reach
    // the same table.
    for (const Case& c : cases) {
        DataSet scanned, read;
        const ScanTarget target{"data", &scanned};
        // {&target, 1} passes a view of a single target, which tells the scanner to fill scanned
        // from the element named "data".
        ASSERT_TRUE(ScanPacket(c.packet, {&target, 1})) << c.name;
        ASSERT_TRUE(ReadOneTablePacket(ForDocumentReader(c.packet), read)) << c.name;
        ExpectSameTable(scanned, read, c.name);
    }
}

TEST(PacketScanner, ReadsBothTablesOfAnInvoiceReply)
{
    const std::string packet = Gbk(R"(<?xml version="1.0" encoding="GBK"?><xml>)"
                                   R"(<mainData flag="true" tbname="T_M" action="insert">)" + kColumns +
                                   R"(<rs><r c0="主" c1="1"/></rs></mainData><subData tbname="T_D">)" + kColumns +
                                   R"(<rs><r c0="a" c1="2"/><r c0="b" c1="3"/></rs></subData>)"
                                   R"(<ca><v>签名|原文</v><g/><u>某CA</u></ca></xml>)");
    // Two targets are filled in one scan. The trailing ca element, whose text holds non-ASCII and
    // '|', must not make the scan fail.
    DataSet main, detail, mainRead, detailRead;
    const ScanTarget targets[] = {{"mainData", &main}, {"subData", &detail}};
    ASSERT_TRUE(ScanPacket(packet, targets));
    ASSERT_TRUE(ReadTwoTablePacket(ForDocumentReader(packet), mainRead, detailRead));
    ExpectSameTable(main, mainRead, "main");
    ExpectSameTable(detail, detailRead, "detail");
}

// Whatever the scanner does not take is left to the document reader, which the packet tests cover.
TEST(PacketScanner, LeavesEverythingElseToTheDocumentReader)
{
    // table is a complete valid table element. rows stops right after <rs>, so each row case
    // supplies its own rows and closing tags.
    const std::string table = R"(<data tbname="T">)" + kColumns + R"(<rs><r c0="a" c1="1"/></rs></data>)";
    const std::string rows = R"(<xml><data tbname="T">)" + kColumns + "<rs>";
    struct Case {
        std::string name;
        std::string packet;
    } cases[] = {
        {"comment", "<xml><!-- -->" + table + "</xml>"},
        {"CDATA section", "<xml>" + table + "<x><![CDATA[<]]></x></xml>"},
        {"processing instruction", "<xml><?pi x?>" + table + "</xml>"},
        {"document type", "<!DOCTYPE xml><xml>" + table + "</xml>"},
        {"byte order mark", "\xEF\xBB\xBF<xml>" + table + "</xml>"},
        {"upper-case declaration", R"(<?XML version="1.0"?><xml>)" + table + "</xml>"},
        {"white space before the declaration", R"( <?xml version="1.0"?><xml>)" + table + "</xml>"},
        {"NUL byte", "<xml>" + table + std::string(1, '\0') + "</xml>"},
        {"another encoding", R"(<?xml version="1.0" encoding="Latin-1"?><xml>)" + table + "</xml>"},
        {"other document element", "<reply>" + table + "</reply>"},
        {"no table element", "<xml><x/></xml>"},
        {"flag false", R"(<xml><data tbname="T" flag="false">)" + kColumns + "<rs/></data></xml>"},
        {"non-ASCII element name", "<xml>" + table + "<名/></xml>"},
        {"row with content", rows + R"(<r c0="a" c1="1"></r></rs></data></xml>)"},
        {"row of another name", rows + R"(<row c0="a" c1="1"/></rs></data></xml>)"},
        {"text among rows", rows + R"(<r c0="a" c1="1"/>x</rs></data></xml>)"},
        {"rows before columns", R"(<xml><data tbname="T"><rs/>)" + kColumns + "</data></xml>"},
        {"attributes not apart", rows + R"(<r c0="a"c1="1"/></rs></data></xml>)"},
        {"cell missing", rows + R"(<r c0="a"/></rs></data></xml>)"},
        {"cell given twice", rows + R"(<r c0="a" c1="1" c0="b"/></rs></data></xml>)"},
        {"cell not a number", rows + R"(<r c0="a" c1="x"/></rs></data></xml>)"},
        {"bad reference", rows + R"(<r c0="&nbsp;" c1="1"/></rs></data></xml>)"},
        {"unterminated value", rows + R"(<r c0="a c1="1"/></rs></data></xml>)"},
        {"end tag mismatch", "<xml>" + table + "</xmm>"},
        {"truncated", ("<xml>" + table).substr(0, 40)},
        {"text after the document", "<xml>" + table + "</xml>x"},
        {"column name twice",
         R"(<xml><data tbname="T"><fs><f name="A" type="int"/><f name="A" type="int"/></fs><rs/></data></xml>)"},
    };
    // Only the false result is checked; the content of scanned after a refusal is not inspected.
    for (const Case& c : cases) {
        DataSet scanned;
        const ScanTarget target{"data", &scanned};
        EXPECT_FALSE(ScanPacket(c.packet, {&target, 1})) << c.name;
    }
}

} // namespace
} // namespace kvnt
