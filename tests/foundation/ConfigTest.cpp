/*
 * Checks AppConfig's one-section settings file, ErrorLog's timestamped entries and DashNumber's
 * field parsing, each against a fresh TempHome folder. ReadRaw and WriteRaw bypass the classes
 * under test, so a test can seed a file with exact bytes and then compare the whole file, not only
 * what Read returns. The expected files are CRLF-separated GBK text, built with Utf8ToGbk and read
 * back with GbkToUtf8 so the expectations stay readable. ErrorLog gets a FixedClock whose fields a
 * test can change to move time between writes.
 */
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/IniFile.h"
#include "foundation/TextCodec.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kvnt;
using kvnt::test::FixedClock;
using kvnt::test::TempHome;

namespace {

// Binary mode keeps each CR LF pair as written, so tests can check line endings byte for byte; a
// missing file gives an empty string.
std::string ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteRaw(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the bytes are on
    // disk before the next line reads them.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The next search starts one past the last hit rather than past the whole match, so
    // overlapping matches count: "aaa" holds "aa" twice.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class AppConfigTest : public ::testing::Test {
protected:
    TempHome home;
    // home is declared before config, so its folder exists by the time config is built from it.
    AppConfig config{home.Dir()};
};

TEST_F(AppConfigTest, MissingFileOrKeyReadsEmpty)
{
    EXPECT_EQ(config.FilePath(), home.File("BaseSetInfo.ini"));
    EXPECT_EQ(config.Read("开票状态"), "");
    // Write answers "1" on success; writing another key creates the file and the section, yet the
    // unwritten key still reads empty.
    ASSERT_EQ(config.Write("备份提醒", "1"), "1");
    EXPECT_EQ(config.Read("开票状态"), "");
}

TEST_F(AppConfigTest, RoundTripIsStoredAsGbk)
{
    ASSERT_EQ(config.Write("代理服务器地址", "代理.example.cn"), "1");
    ASSERT_EQ(config.Write("系统关闭时间", "120"), "1");
    // Rewriting a key replaces its value where it stands, so it stays ahead of the key written
    // after it, as the raw bytes below show.
    ASSERT_EQ(config.Write("代理服务器地址", "10.0.0.1"), "1");

    EXPECT_EQ(config.Read("代理服务器地址"), "10.0.0.1");
    EXPECT_EQ(config.Read("系统关闭时间"), "120");
    const std::string raw = ReadRaw(config.FilePath());
    EXPECT_EQ(raw, Utf8ToGbk("[网络发票基本配置信息]\r\n代理服务器地址=10.0.0.1\r\n系统关闭时间=120\r\n"));
    // GBK bytes for Chinese text are not valid UTF-8, so this proves the file was not left in
    // UTF-8.
    EXPECT_FALSE(IsValidUtf8(raw));
}

TEST_F(AppConfigTest, WriteKeepsOtherSectionsAndKeys)
{
    // A key of the same name in another section, the sections around the target and the blank
    // lines between them must all survive.
    WriteRaw(config.FilePath(), Utf8ToGbk("[其他]\r\n备份提醒=外部\r\n\r\n[网络发票基本配置信息]\r\n"
                                          "开票状态=1\r\n备份提醒=0\r\n\r\n[末尾]\r\nx=y\r\n"));
    ASSERT_EQ(config.Write("备份提醒", "1"), "1");
    // A new key goes at the end of its own section, before the blank line that precedes the next
    // header.
    ASSERT_EQ(config.Write("退出备份", "1"), "1");

    EXPECT_EQ(GbkToUtf8(ReadRaw(config.FilePath())),
              "[其他]\r\n备份提醒=外部\r\n\r\n[网络发票基本配置信息]\r\n开票状态=1\r\n备份提醒=1\r\n"
              "退出备份=1\r\n\r\n[末尾]\r\nx=y\r\n");
    EXPECT_EQ(IniRead(config.FilePath(), "其他", "备份提醒"), "外部");
    // Only the file itself remains: the temporary copy was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Dir()), {}), 1);
}

TEST_F(AppConfigTest, ReadsUtf8File)
{
    // A UTF-8 file with a BOM, LF endings, spaces around the key and value and a quoted value:
    // Read trims the spaces and strips the quotes.
    WriteRaw(config.FilePath(), "\xEF\xBB\xBF[网络发票基本配置信息]\n 开票状态 = 1 \n代理服务用户=\"张三\"\n");
    EXPECT_EQ(config.Read("开票状态"), "1");
    EXPECT_EQ(config.Read("代理服务用户"), "张三");

    // Writing rewrites the whole file as GBK with CRLF and no BOM; the rewritten key loses its
    // spaces while the untouched line keeps its quotes.
    ASSERT_EQ(config.Write("开票状态", "0"), "1");
    EXPECT_EQ(GbkToUtf8(ReadRaw(config.FilePath())),
              "[网络发票基本配置信息]\r\n开票状态=0\r\n代理服务用户=\"张三\"\r\n");
}

TEST_F(AppConfigTest, FolderInPlaceOfFileFailsBothWays)
{
    // A folder where the file should be: Read gives empty, Write gives "" for failure, and the
    // folder is left as it was.
    std::filesystem::create_directory(config.FilePath());
    EXPECT_EQ(config.Read("开票状态"), "");
    EXPECT_EQ(config.Write("开票状态", "1"), "");
    EXPECT_TRUE(std::filesystem::is_directory(config.FilePath()));
    EXPECT_EQ(AppConfig(home.Dir() + "missing/").Write("开票状态", "1"), "");
}

TEST_F(AppConfigTest, ValueCannotForgeFurtherLines)
{
    // CR and LF each come back as a blank, so the text after them stays inside this value and
    // never becomes a key of its own.
    ASSERT_EQ(config.Write("代理服务用户", "a\r\n代理服务器设置=2"), "1");
    EXPECT_EQ(config.Read("代理服务器设置"), "");
    EXPECT_EQ(config.Read("代理服务用户"), "a  代理服务器设置=2");
}

TEST(DashNumberTest, ReadsTheNthNumber)
{
    // n counts dash-ended fields from 1, and -1 means there is no such number.
    const struct {
        int n;
        const char* text;
        long number;
    } cases[] = {
        {3, "3-15-1-1-0-0-0-45-0-0-", 1}, {8, "3-15-1-1-0-0-0-45-0-0-", 45},
        {1, "3-15-1-1-0-0-0-45-0-0-", 3}, {10, "3-15-1-1-0-0-0-45-0-0-", 0},
        {11, "3-15-1-1-0-0-0-45-0-0-", -1}, {1, "-5-", -1},
        {2, "-5-", 5},                      {1, "12", -1},
        {1, "", -1},                        {2, "1--2-", -1},
        {1, "1a2 -", 12},                   {0, "1-", -1},
        {1, "99999999999999999999999-", -1},
    };
    // Field 8 of the first text is 45. A field counts only when a dash ends it, so "12", field 11
    // and "" give -1; an empty field ("-5-" field 1, "1--2-" field 2) gives -1; n of 0 and a value
    // too large to hold give -1; "1a2 -" gives 12, so other characters are skipped.
    for (const auto& c : cases)
        EXPECT_EQ(DashNumber(c.n, c.text), c.number) << c.n << " of " << c.text;
}

class ErrorLogTest : public ::testing::Test {
protected:
    // Decodes the whole log from GBK so the expected entries can be written as UTF-8.
    std::string Entries() const { return GbkToUtf8(ReadRaw(log.FilePath())); }

    TempHome home;
    // The log reads this clock on each write, so a test that changes clock.now after construction
    // changes the next entry's key.
    FixedClock clock{{2026, 12, 12, 10, 30, 5}};
    ErrorLog log{home.Dir(), clock};
};

TEST_F(ErrorLogTest, SameTagInSameSecondOverwrites)
{
    log.Write("getnsrlsh", "first");
    log.Write("getnsrlsh", "second");
    // A key is the tag, the date-time text and a description; without a third argument the
    // description is "发生系统异常：". The same tag in the same second gives the same key, so "second"
    // replaces "first".
    log.Write("ukeyUnit", "device", "获得ukey时间异常，：");

    EXPECT_EQ(Entries(), "[异常信息]\r\ngetnsrlsh2026-12-12 10:30:05发生系统异常：=second\r\n"
                         "ukeyUnit2026-12-12 10:30:05获得ukey时间异常，：=device\r\n");
}

TEST_F(ErrorLogTest, NextSecondAddsAnEntry)
{
    log.Write("数据备份", "first");
    // One second later the date-time text differs, so the second write makes a new key and both
    // entries remain.
    clock.now.second = 6;
    log.Write("数据备份", "second");

    EXPECT_EQ(IniRead(log.FilePath(), "异常信息", "数据备份2026-12-12 10:30:05发生系统异常："), "first");
    EXPECT_EQ(IniRead(log.FilePath(), "异常信息", "数据备份2026-12-12 10:30:06发生系统异常："), "second");
    EXPECT_EQ(Occurrences(Entries(), "数据备份"), 2u);
}

// A log that cannot be written loses the new entry and nothing else: what lies at its place stays
// as it was (never replaced by a log holding only the new entry), and no file is left beside it.
TEST_F(ErrorLogTest, AnUnwritableLogLosesOnlyTheNewEntry)
{
    namespace fs = std::filesystem;
    // The header is followed by a value holding a byte that neither decoder accepts, so the log
    // cannot read the file and must not rewrite it.
    const std::string damaged = "[\xD2\xEC\xB3\xA3\xD0\xC5\xCF\xA2]\r\nold=\xFF\xFE\r\n";  // 0xFF: no GBK, no UTF-8
    const struct {
        const char* what;
        void (*prepare)(const std::string& path, const std::string& damaged);
    } cases[] = {
        {"a folder", [](const std::string& path, const std::string&) { fs::create_directory(path); }},
        {"undecodable bytes", [](const std::string& path, const std::string& bytes) { WriteRaw(path, bytes); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, folder or file, so each case starts from its own
        // damage.
        fs::remove_all(log.FilePath());
        c.prepare(log.FilePath(), damaged);

        log.Write("getnsrlsh", "lost");

        // A folder must stay empty and a file must keep its exact bytes.
        if (fs::is_directory(log.FilePath()))
            EXPECT_TRUE(fs::is_empty(log.FilePath()));
        else
            EXPECT_EQ(ReadRaw(log.FilePath()), damaged);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home.Dir()))
            names.push_back(entry.path().filename().string());
        // The log's own name is the only entry in the folder, so no temporary file is left beside
        // it.
        EXPECT_EQ(names, std::vector<std::string>{ErrorLog::FileName});
    }
}

} // namespace
