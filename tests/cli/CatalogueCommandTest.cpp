// kvnt catalogue as a user runs it: a file imported with its refused rows named, exported to
// .xlsx and CSV, and each export imported into another program folder gives the same catalogue.
#include "TestSupport.h"

#include "foundation/LocalStore.h"
#include "invoicing/Catalogue.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kvnt {
namespace {

const std::string KvntProgram = KVNT_BINARY_DIR "/src/kvnt";

struct Folder {
    // kvnt catalogue with its arguments (shell words); the exit status.
    int Catalogue(const std::string& arguments)
    {
        return test::RunCommand("'" + KvntProgram + "' catalogue " + arguments + " --home '" + home.Dir() + "' > '" +
                                home.File("stdout") + "' 2> '" + home.File("stderr") + "'");
    }
    std::string Out() const { return test::ReadFileBytes(home.File("stdout")); }
    std::string Errors() const { return test::ReadFileBytes(home.File("stderr")); }

    std::vector<CatalogueEntry> Entries(CatalogueKind kind)
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        return kvnt::Catalogue(store, kind).Entries();
    }

    test::TempHome home;
};

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a spreadsheet program shows of an .xlsx file: a line per cell, "reference\ttype\tvalue\t...".
std::string ShownCells(const std::string& file)
{
    EXPECT_EQ(test::RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py '" + file + "' >'" +
                               file + ".cells'"),
              0);
    return test::ReadFileBytes(file + ".cells");
}

TEST(CatalogueCommandTest, ImportNamesRefusedRowsAndExportsComeBackTheSame)
{
    Folder first;
    // A payer's name that a spreadsheet program would run as a formula must come back as text.
    const std::string formula = "=HYPERLINK(\"http://x\",\"甲\")";
    Write(first.home.File("customers.csv"),
          "\xEF\xBB\xBF客户代码,付款方名称,付款方证件号码,备注\r\n"
          "C01,澜州市安居物业有限公司,91420100MA4K000001,月结\r\n"
          "C02,,420100199001011234,\r\n"  // row 3: no name
          "C03,\"=HYPERLINK(\"\"http://x\"\",\"\"甲\"\")\",420100199001011235,\r\n"
          "C04,乙公司,4201001990010112345,\r\n"  // row 5: an id longer than the page takes
          "C01,澜州市安居物业有限公司,91420100MA4K000009,\r\n");  // again: replaces row 2's
    EXPECT_EQ(first.Catalogue("import --customers " + first.home.File("customers.csv")), 1) << first.Errors();
    EXPECT_NE(first.Errors().find("第3行未导入：付款方名称不能为空"), std::string::npos) << first.Errors();
    EXPECT_NE(first.Errors().find("第5行未导入：付款方证件号码不能超过18个字"), std::string::npos) << first.Errors();
    EXPECT_NE(first.Out().find("新增2条，更新1条，未导入2行"), std::string::npos) << first.Out();

    Write(first.home.File("items.csv"),
          "项目代码,发票种类代码,行业代码,细化行业代码,项目名称,默认金额\r\n"
          "M01,0000011,7,48,包间餐费,180\r\n"
          "M02,0002011,,,进度款,5000.5\r\n"
          "M03,0000011,7,99,餐费,1.00\r\n"  // row 4: no such industry
          "M04,0003011,,,交强险,\r\n");
    EXPECT_EQ(first.Catalogue("import --items " + first.home.File("items.csv")), 1) << first.Errors();
    EXPECT_NE(first.Errors().find("第4行未导入：没有这个行业：7/99"), std::string::npos) << first.Errors();

    const auto customers = first.Entries(CatalogueKind::Customers);
    ASSERT_EQ(customers.size(), 2u);
    EXPECT_EQ(customers[0].at("付款方证件号码"), "91420100MA4K000009");
    EXPECT_EQ(customers[1].at("付款方名称"), formula);
    const auto items = first.Entries(CatalogueKind::Items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].at("默认金额"), "180.00");
    EXPECT_EQ(items[1].at("默认金额"), "5000.50");
    EXPECT_EQ(items[2].at("默认金额"), "");

    for (const char* format : {"xlsx", "csv"}) {
        SCOPED_TRACE(format);
        const std::string customersFile = first.home.File(std::string("out-customers.") + format);
        const std::string itemsFile = first.home.File(std::string("out-items.") + format);
        ASSERT_EQ(first.Catalogue("export --customers " + customersFile), 0) << first.Errors();
        ASSERT_EQ(first.Catalogue("export --items " + itemsFile), 0) << first.Errors();
        Folder second;
        EXPECT_EQ(second.Catalogue("import --customers " + customersFile), 0) << second.Errors();
        EXPECT_EQ(second.Catalogue("import --items " + itemsFile), 0) << second.Errors();
        EXPECT_EQ(second.Entries(CatalogueKind::Customers), customers);
        EXPECT_EQ(second.Entries(CatalogueKind::Items), items);
    }
    // What a spreadsheet program makes of the exports: the formula-like name is text, the
    // amounts are numbers.
    const std::string cells = ShownCells(first.home.File("out-customers.xlsx"));
    EXPECT_NE(cells.find("B3\ttext\t" + formula + "\t"), std::string::npos) << cells;
    EXPECT_NE(ShownCells(first.home.File("out-items.xlsx")).find("F2\tnumber\t180.00\t"), std::string::npos);
    const std::string csv = test::ReadFileBytes(first.home.File("out-customers.csv"));
    EXPECT_NE(csv.find("C03,\"'=HYPERLINK("), std::string::npos) << csv;
}

TEST(CatalogueCommandTest, AFileThatIsNoCatalogueTakesNothing)
{
    Folder folder;
    Write(folder.home.File("customers.csv"), "客户代码,付款方名称,电话\r\nC01,甲,1\r\n");
    EXPECT_EQ(folder.Catalogue("import --customers " + folder.home.File("customers.csv")), 2);
    EXPECT_NE(folder.Errors().find("列名未知：电话"), std::string::npos) << folder.Errors();
    EXPECT_EQ(folder.Catalogue("import --customers " + folder.home.File("customers.jsonl")), 2);
    EXPECT_EQ(folder.Catalogue("import --items " + folder.home.File("missing.csv")), 2);
    EXPECT_TRUE(folder.Entries(CatalogueKind::Customers).empty());
}

} // namespace
} // namespace kvnt
