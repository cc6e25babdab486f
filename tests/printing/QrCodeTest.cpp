/*
 * Checks QR drawing and the texts scanned codes carry. DrawCode encodes text as GBK, draws it with
 * QrImage and writes it through EncodeMonoBmp as a one-bit BMP named temp.bmp in the given folder,
 * and the zbarimg scanner reads that file back. The verification form is ten '|'-separated fields
 * written by ComposeVerificationCode and read by ReadVerificationCode. IsLongFormText picks the
 * form by character count, and ReadLongFormCode splits the long form into names, amount and fixed
 * columns.
 */
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "printing/Bmp.h"
#include "printing/QrCode.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace kvnt {
namespace {

using test::TempHome;

// What a common scanner library reads from the picture: the raw bytes, without re-encoding.
std::string ScanPicture(const std::string& path)
{
    // The path is single-quoted for the shell, and errors are discarded, so a picture that cannot
    // be read gives empty output and a mismatch.
    return test::CommandOutput("zbarimg --quiet --raw -Sbinary '" + path + "' 2>/dev/null");
}

std::set<std::string> FolderEntries(const TempHome& home)
{
    // Lists the names in the folder, so cases can show that drawing leaves only temp.bmp and no
    // other files.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.Dir()))
        names.insert(entry.path().filename().string());
    return names;
}

std::string FileBytes(const std::string& path)
{
    // Reads the whole file in binary so the bytes compare exactly with the encoded image.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Repeat(const std::string& unit, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// --- The picture a scanner reads ---

struct ScanCase {
    const char* name;
    std::string text;
};

class CodePictureTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CodePictureTest, ScannerReadsBackTheExactGbkBytes)
{
    TempHome home;
    const MonoImage drawn = DrawCode(GetParam().text, home.Dir());
    const std::string path = home.File("temp.bmp");
    // Only temp.bmp is left in the folder after drawing.
    EXPECT_EQ(FolderEntries(home), std::set<std::string>{"temp.bmp"});
    // The picture handed back for printing is the one in the file.
    EXPECT_EQ(FileBytes(path), EncodeMonoBmp(drawn));
    // -Sbinary hands over the symbol's bytes untouched, with nothing added.
    EXPECT_EQ(ScanPicture(path), Utf8ToGbk(GetParam().text));
}

// Covers 20, 21, 216 and 250 characters, Chinese text and a full verification form. The lambda
// names each instance by its name field, which gtest requires to hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodePictureTest,
    ::testing::Values(ScanCase{"Fwm20", Repeat("7", 20)}, ScanCase{"Fwm21", Repeat("3", 21)},
                      ScanCase{"Fwm216", Repeat("A1b2C3d4+/", 21) + "xyz123"},
                      ScanCase{"Fwm250Longest", Repeat("9Zz", 83) + "#"},
                      ScanCase{"ChineseInGbk", "付款方|澜州省某某建筑有限公司|1234.50@@收款方"},
                      ScanCase{"VerificationForm",
                               "133010912345|00012345|233010911234|01234567|12345678901234567890|0000011|"
                               "00000000000000123456|000000000000001234.5|2026-12-12|330100000000001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePicture, EachDrawingReplacesThePreviousPicture)
{
    TempHome home;
    // A long first text and a short second one show the file is fully replaced rather than partly
    // overwritten.
    DrawCode(Repeat("1", 200), home.Dir());
    DrawCode("SECOND", home.Dir());
    EXPECT_EQ(ScanPicture(home.File("temp.bmp")), "SECOND");
}

// Two programs on one folder draw at the same time: neither fails, and the picture left is
// whole and one of theirs.
TEST(CodePicture, WritersOnOneFolderNeverShareAHalfWrittenFile)
{
    // Two threads each draw 600 times into one folder, and the atomic counter collects any throws
    // from both. The file left at the end must scan as one complete text, and no other file may
    // remain.
    TempHome home;
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 600; ++i) {
            try {
                DrawCode(text, home.Dir());
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread first(writer, "FIRST-PROGRAM");
    std::thread second(writer, "SECOND-PROGRAM");
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    const std::string left = ScanPicture(home.File("temp.bmp"));
    EXPECT_TRUE(left == "FIRST-PROGRAM" || left == "SECOND-PROGRAM") << left;
    EXPECT_EQ(FolderEntries(home), std::set<std::string>{"temp.bmp"});
}

TEST(CodePicture, UnusableTextsAndFoldersFailLoudly)
{
    TempHome home;
    // An empty text, a text with no GBK form, one too long for any symbol and a missing folder
    // each throw runtime_error. None of them leaves temp.bmp behind.
    EXPECT_THROW(DrawCode("", home.Dir()), std::runtime_error);
    EXPECT_THROW(DrawCode("\xF0\x9F\x98\x80", home.Dir()), std::runtime_error);  // no GBK form
    EXPECT_THROW(DrawCode(Repeat("x", 4000), home.Dir()), std::runtime_error);  // beyond the largest symbol
    EXPECT_THROW(DrawCode("FWM", home.File("missing/")), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(home.File("temp.bmp")));
}

TEST(CodePicture, ModulesAreSquareBlocksInsideAQuietZone)
{
    // At scale 3, version 1 is 21 modules plus four quiet modules on each side: 29 × 3 = 87
    // pixels. The quiet zone covers 12 pixels, so the first finder module spans pixels 12 to 14
    // and pixel 11 is white.
    const MonoImage image = QrImage("ABC", 3);
    // Version 1: 21 modules plus four on each side.
    ASSERT_EQ(image.width, (21 + 8) * 3);
    ASSERT_EQ(image.height, image.width);
    for (int i = 0; i < image.width; ++i) {
        EXPECT_FALSE(image.IsBlack(i, 0));
        EXPECT_FALSE(image.IsBlack(0, i));
    }
    // The finder pattern's top-left module begins right after the quiet zone.
    EXPECT_TRUE(image.IsBlack(12, 12));
    EXPECT_TRUE(image.IsBlack(14, 14));
    EXPECT_FALSE(image.IsBlack(11, 12));
}

// --- The BMP file ---

TEST(MonoBmp, HeaderPaletteAndBottomUpPaddedRows)
{
    // 9 x 2: the top row has its first and last pixel black, the bottom row is all white.
    MonoImage image{9, 2, std::vector<bool>(18, false)};
    // The pixels are stored row by row from the top, so index 8 is the last pixel of the top row.
    image.black[0] = true;
    image.black[8] = true;
    const std::string bmp = EncodeMonoBmp(image);

    // Reads a little-endian 32-bit value, as BMP headers store them.
    auto u32 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bmp[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 3])) << 24;
    };
    // 62 bytes are the 14-byte file header, the 40-byte info header and two palette entries. Nine
    // one-bit pixels need two bytes, padded to a four-byte row.
    ASSERT_EQ(bmp.size(), 62u + 2 * 4);  // headers and palette, two rows of one padded word
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), bmp.size());
    EXPECT_EQ(u32(10), 62u);
    EXPECT_EQ(u32(18), 9u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(bmp[28], 1);                 // one bit per pixel
    EXPECT_EQ(u32(54), 0x00000000u);       // index 0 black
    EXPECT_EQ(u32(58), 0x00FFFFFFu);       // index 1 white
    // Index 0 is black, so white pixels are set bits and black ones clear bits.
    EXPECT_EQ(bmp.substr(62, 4), std::string("\xFF\x80\x00\x00", 4));  // bottom row first: white
    EXPECT_EQ(bmp.substr(66, 4), std::string("\x7F\x00\x00\x00", 4));  // pixel 0 and 8 black
}

TEST(MonoBmp, MismatchedPictureIsRefused)
{
    // An empty image, and a 4 by 4 image with only 15 pixels, are refused.
    EXPECT_THROW(EncodeMonoBmp(MonoImage{}), std::invalid_argument);
    EXPECT_THROW(EncodeMonoBmp(MonoImage{4, 4, std::vector<bool>(15, false)}), std::invalid_argument);
}

// --- The verification form ---

struct PaddingCase {
    const char* value;
    const char* padded;
};

class VerificationPaddingTest : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(VerificationPaddingTest, FieldsSevenAndEightAreExactlyTwentyCharacters)
{
    // Both fields are padded on the left with zeros to 20 characters. A longer value keeps its
    // last 20, so the 25-character case loses "ABCDE".
    VerificationCode fields;
    fields.FKF_ZJHM = GetParam().value;
    fields.JEXX = GetParam().value;
    const auto read = ReadVerificationCode(ComposeVerificationCode(fields));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->FKF_ZJHM, GetParam().padded);
    EXPECT_EQ(read->JEXX, GetParam().padded);
}

INSTANTIATE_TEST_SUITE_P(Values, VerificationPaddingTest,
                         ::testing::Values(PaddingCase{"330106", "00000000000000330106"},
                                           PaddingCase{"1234.5", "000000000000001234.5"},
                                           PaddingCase{"", "00000000000000000000"},
                                           PaddingCase{"12345678901234567890", "12345678901234567890"},
                                           PaddingCase{"ABCDE12345678901234567890", "12345678901234567890"}));

TEST(VerificationForm, TenFieldsFromTheServerRecordInOrderWithoutTrailingSeparator)
{
    DataSet record;
    // FKF_MC is defined but is not among the ten fields composed.
    record.Define({{"FPZL_DM"}, {"JD_FP_DM"}, {"JD_FP_HM"}, {"YS_FP_DM"}, {"YS_FP_HM"}, {"FWM"}, {"FKF_ZJHM"},
                   {"JEXX"}, {"KP_RQ"}, {"NSRLSH"}, {"FKF_MC"}});
    const std::size_t row = record.AppendRow();
    const std::pair<const char*, const char*> cells[] = {
        {"FPZL_DM", "0002011"},  {"JD_FP_DM", "133010912345"}, {"JD_FP_HM", "00012345"},
        {"YS_FP_DM", "2330109"}, {"YS_FP_HM", "7654321"},      {"FWM", "F1"},
        {"FKF_ZJHM", "330106"},  {"JEXX", "-88.8"},            {"KP_RQ", "2026-12-12"},
        {"NSRLSH", "99"},        {"FKF_MC", "付款方"}};
    for (const auto& [column, value] : cells)
        record.SetText(row, column, value);

    // The field order differs from the column order: FPZL_DM comes sixth. The negative amount is
    // padded as text, so the zeros come before the minus sign.
    EXPECT_EQ(ComposeVerificationCode(VerificationCodeOf(record)),
              "133010912345|00012345|2330109|7654321|F1|0002011|00000000000000330106|000000000000000-88.8|"
              "2026-12-12|99");
}

TEST(VerificationForm, OnlyTenFieldsAreRead)
{
    // Nine or eleven fields, or an empty text, are rejected.
    EXPECT_FALSE(ReadVerificationCode("1|2|3|4|5|6|7|8|9").has_value());
    EXPECT_FALSE(ReadVerificationCode("1|2|3|4|5|6|7|8|9|10|11").has_value());
    EXPECT_FALSE(ReadVerificationCode("").has_value());
    // A trailing separator gives an empty tenth field. FPZL_DM is the sixth field and KP_RQ the
    // ninth.
    const auto read = ReadVerificationCode("1|2|3|4|5|0009011|7|8|9|");  // an empty tenth field counts
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->FPZL_DM, "0009011");
    EXPECT_EQ(read->KP_RQ, "9");
    EXPECT_EQ(read->NSRLSH, "");
}

// --- Telling the two scanned forms apart ---

struct FormCase {
    const char* name;
    std::string text;
    bool isLong;
};

class ScannedFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ScannedFormTest, LengthInCharactersDecides)
{
    // 160 characters read as the short form and 161 as the long. The count is in characters: 160
    // Chinese characters are still short although their UTF-8 bytes are far more.
    EXPECT_EQ(IsLongFormText(GetParam().text), GetParam().isLong);
}

// Ten fields of 160 characters in all: nine separators and 151 characters of data.
const std::string TenFields160 = Repeat("1234567890123|", 9) + Repeat("9", 34);

INSTANTIATE_TEST_SUITE_P(
    Lengths, ScannedFormTest,
    ::testing::Values(FormCase{"TenFields160", TenFields160, false}, FormCase{"Text161", TenFields160 + "9", true},
                      FormCase{"Chinese160", Repeat("码", 160), false},
                      FormCase{"Chinese161", Repeat("码", 161), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannedForm, TenFieldsOf160CharactersReadAsTheVerificationForm)
{
    // Nine fields of 13 digits plus a separator make 126 characters, and the 34 nines bring the
    // total to 160.
    ASSERT_EQ(TenFields160.size(), 160u);
    const auto read = ReadVerificationCode(TenFields160);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->NSRLSH, Repeat("9", 34));
}

// --- The long form, once unscrambled ---

// Fixed columns: printed code and number, machine code and number, query code body (19),
// tax office (11), date, kind number.
std::string FixedPart(const std::string& queryBody, const std::string& kindNumber)
{
    // 12 + 8 + 12 + 8 + 19 + 11 + 8 + 2 make 80 characters.
    return "233010911234" "01234567" "133010912345" "00012345" + queryBody + "13301060000" "20261212" + kindNumber;
}

TEST(LongForm, NamesAmountAndFixedColumns)
{
    // The first 12-and-8 pair goes to YS_FP_DM and YS_FP_HM, the second to JD_FP_DM and JD_FP_HM.
    // A query body starting with 0 gets a "2" in front. KP_RQ is IssueDate with dashes, and "01"
    // maps to 0000011.
    const auto code = ReadLongFormCode("张三|澜州某某公司|1234.50@@" + FixedPart("0123456789012345678", "01"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->FKF_MC, "张三");
    EXPECT_EQ(code->NSR_MC, "澜州某某公司");
    EXPECT_EQ(code->JEXX, "1234.50");
    EXPECT_EQ(code->YS_FP_DM, "233010911234");
    EXPECT_EQ(code->YS_FP_HM, "01234567");
    EXPECT_EQ(code->JD_FP_DM, "133010912345");
    EXPECT_EQ(code->JD_FP_HM, "00012345");
    EXPECT_EQ(code->CXM, "20123456789012345678");
    EXPECT_EQ(code->SWJG_DM, "13301060000");
    EXPECT_EQ(code->IssueDate, "20261212");
    EXPECT_EQ(code->KP_RQ, "2026-12-12");
    EXPECT_EQ(code->FPZL_DM, "0000011");
}

TEST(LongForm, QueryCodeNotStartingWithZeroGetsT)
{
    // A body starting with 9 gets "T" in front, and "07" maps to 0003011.
    const auto code = ReadLongFormCode("a|b|1@@" + FixedPart("9123456789012345678", "07"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->CXM, "T9123456789012345678");
    EXPECT_EQ(code->FPZL_DM, "0003011");
}

struct AmountCase {
    const char* item;
    const char* amount;
};

class LongFormAmountTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(LongFormAmountTest, SignedAmountsAreCutFromTheDash)
{
    // Each amount item sits before "@@", after two names.
    const auto code = ReadLongFormCode(std::string("a|b|") + GetParam().item + "@@" + FixedPart(Repeat("1", 19), "03"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->JEXX, GetParam().amount);
}

// "-12345678901234" keeps its first 13 characters, "red-99.5" keeps the part from the dash, and
// "1234567890123-5" gives an empty amount.
INSTANTIATE_TEST_SUITE_P(Amounts, LongFormAmountTest,
                         ::testing::Values(AmountCase{"88.00", "88.00"}, AmountCase{"-1234.50", "-1234.50"},
                                           AmountCase{"-12345678901234", "-123456789012"},
                                           AmountCase{"red-99.5", "-99.5"}, AmountCase{"1234567890123-5", ""}));

TEST(LongForm, KindNumbers)
{
    // "01" to "08" map to kinds, and so does a single "8". "00", "09", "18", non-digits, empty and
    // a leading space give no kind.
    const std::pair<const char*, const char*> table[] = {
        {"01", "0000011"}, {"02", "0002011"}, {"03", "0009011"}, {"04", "0000010"}, {"05", "0002010"},
        {"06", "0009010"}, {"07", "0003011"}, {"08", "0003012"}, {"8", "0003012"},  {"00", ""},
        {"09", ""},        {"18", ""},        {"0a", ""},        {"", ""},          {" 1", ""}};
    for (const auto& [number, kind] : table)
        EXPECT_EQ(KindOfLongFormNumber(number), kind) << number;
}

TEST(LongForm, MalformedTextsAreNotRead)
{
    const std::string fixed = FixedPart(Repeat("1", 19), "01");
    // Text without "@@" is rejected, and so is a fixed part one character short of 80. Empty names
    // are accepted and leave FKF_MC and JEXX empty.
    EXPECT_FALSE(ReadLongFormCode("a|b|1" + fixed).has_value());                  // no "@@"
    EXPECT_FALSE(ReadLongFormCode("a|b|1@@" + fixed.substr(0, 79)).has_value());  // fixed part cut short
    const auto sparse = ReadLongFormCode("@@" + fixed);                           // names missing
    ASSERT_TRUE(sparse.has_value());
    EXPECT_EQ(sparse->FKF_MC, "");
    EXPECT_EQ(sparse->JEXX, "");
}

} // namespace
} // namespace kvnt
