// The upload of the key's offline invoices: the data sets read from the key, the document
// "TAX_OFF_FP" and its archive, and the exchange with the bureau and the marks in the key.
#include "../invoicing/InvoicingDatabase.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "ca/CaFunctions.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "foundation/TextCodec.h"
#include "server/HttpClient.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/OfflineUpload.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <filesystem>

namespace kvnt::test {
namespace {

// The key's identifier, written into the key file by SetUp.
constexpr const char* Uid = "90000001";

// Builds one key record in the key's own text form through WriteKeyInvoiceRecord, so the upload
// parses what the key would hand back. The signed text is the invoice code, the number and a bar,
// e.g. "242012600011|123|" for number "123", which the first test finds again as column c40. FWM
// carries the serial, so each record's codes differ.
std::string Record(const std::string& serial, const std::string& kind, const std::string& number,
                   std::vector<std::vector<std::string>> lines, const std::string& payer = "付款方")
{
    KeyInvoiceRecord r;
    r.FPZL_DM = kind;
    r.YS_FP_DM = "242012600011";
    r.YS_FP_HM = number;
    r.JMM = "748";
    // "10020" is the sum of the general record's two lines, 100.00 + 0.20, counted in fen. The
    // construction record's single line of 100.20 matches it too.
    r.fen = "10020";
    r.date = "20261212";
    r.main = {serial, "1", "420100000000002", "澜州市安澜建筑工程有限公司", "420102757000002", payer, "4201001990", "王五",
              "24201020000", "00000003", "壹佰元零贰角", "备注", "广告", "SG01", "", "", "0", "0", "", "", "", "", ""};
    r.lines = std::move(lines);
    r.signedText = "242012600011|" + number + "|";
    r.signature = "c2lnbmF0dXJl";
    r.issuer = "TESTCA";
    r.FWM = "FWM" + serial;
    r.CXM = "CXM";
    r.JD_FP_DM = "853419528802";
    r.JD_FP_HM = "12345678";
    return WriteKeyInvoiceRecord(r);
}

// Serials of the four pending entries: two well-formed records, one text that is no record at all,
// and one whose detail value holds "##". The last two are expected among the unreadable ones, in
// this order.
const std::string General = "900000010000001";
const std::string Construction = "900000010000002";
const std::string Unreadable = "900000010000003";
const std::string Shifted = "900000010000004";  // "##" inside a detail value

// What the bureau was sent.
struct Sent {
    std::string query;
    std::string body;
};

class OfflineUploadTest : public ::testing::Test {
protected:
    // Writes a key file with five offline entries, only the last one already uploaded. It then
    // points the login at the local server and starts it. Every POST to the console path is
    // recorded in sent and answered with the current value of answer, so a test sets answer before
    // it calls sendUpload.
    void SetUp() override
    {
        KeyFileContents k;
        k.uid = Uid;
        k.secret = std::string(KeyCipher::SecretBytes, 'k');
        k.passwordHash = PasswordHash::Make("123456");
        k.taxpayer = {"420100000000002", "420102757000002", "澜州市安澜建筑工程有限公司", "24201020000", "东湖分局",
                      "00000003", "", "1"};
        // Entry fields are serial, uploaded flag, date and record text. The uploaded entry, dated
        // a day earlier, must not be loaded.
        k.offline = {
            {General, false, "20261212",
             Record(General, "0000011", "123",
                    {{"11", General, "饮食业-餐费", "100.00"}, {"12", General, "饮食业-酒水", "0.20"}})},
            {Construction, false, "20261212",
             Record(Construction, "0002011", "00000007",
                    {{"21", Construction, "安澜花园", "XM001", "进度款", "WSZ1", "100.20"}})},
            {Unreadable, false, "20261212", "0000011~~垃圾@@"},
            {Shifted, false, "20261212", Record(Shifted, "0000011", "00000009", {{"41", Shifted, "饮食业-套餐##A", "9.00"}})},
            {"900000010000000", true, "20261211", Record("900000010000000", "0000011", "00000001", {})},
        };
        // keyContents keeps what was written, so a test can change one entry and save the key
        // again.
        keyContents = k;
        SaveKeyFile(keyPath, k);
        login.ProgramDir = db.db.home.Dir();
        login.Password = "123456";
        login.NSRLSH = "420100000000002";
        login.FYHH = "00000003";
        login.UrlUserType = "1";
        login.ServerUrl = server.Url("/kvnt/KVNTConsole");
        // The reply goes out GBK-encoded, so the upload has to decode it before Reply() can equal
        // answer.
        server.server.Post("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            sent.push_back({req.target, req.body});
            res.set_content(Utf8ToGbk(answer), "text/html");
        });
        server.Start();
    }

    // Reads the key file anew on each call, so it sees the marks the upload wrote. A serial not in
    // the file counts as not uploaded.
    bool Uploaded(const std::string& serial)
    {
        for (const KeyOfflineEntry& e : ReadKeyFile(LoadKeyFileBytes(keyPath)).offline)
            if (e.serial == serial)
                return e.uploaded;
        return false;
    }

    // Matches by prefix, because the shown lines carry text after the part a test checks.
    bool Said(const std::string& message) const
    {
        for (const std::string& m : prompter.messages)
            if (m.rfind(message, 0) == 0)
                return true;
        return false;
    }

    // The one file of the archive: its name and bytes.
    std::pair<std::string, std::string> Unzip(const std::string& path)
    {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        // A missing archive yields a pair no test expects, so the comparison fails rather than the
        // reading.
        if (!archive)
            return {"no archive", ""};
        // The name is prefixed with the entry count, e.g. "1:LXSCSJ.xml", so one comparison checks
        // both that the archive holds one file and what that file is called. Only entry 0 is read.
        std::pair<std::string, std::string> file{std::to_string(zip_get_num_entries(archive, 0)) + ":" +
                                                     zip_get_name(archive, 0, 0),
                                                 ""};
        zip_file_t* entry = zip_fopen_index(archive, 0, 0);
        char buffer[4096];
        // Reads in 4096-byte pieces until zip_fread returns 0 at the end, or a negative value on
        // error.
        for (zip_int64_t got; (got = zip_fread(entry, buffer, sizeof buffer)) > 0;)
            file.second.append(buffer, static_cast<std::size_t>(got));
        zip_fclose(entry);
        // zip_discard closes the read-only archive without writing anything back.
        zip_discard(archive);
        return file;
    }

    std::string ZipPath() const { return db.db.home.File(UploadZipName); }

    // db comes first because the members below are initialised from db.db.home and db.db.clock,
    // and members are built in declaration order.
    struct Database {
        InvoicingDatabase db;
    } db;
    KeyFileContents keyContents;
    std::string keyPath = db.db.home.File("ukey.key");
    LoginContext login;
    AppConfig config{db.db.home.Dir()};
    RecordingPrompter prompter;
    ErrorLog log{db.db.home.Dir(), db.db.clock};
    // The software key works on keyPath, which SetUp fills before any call reaches it.
    VirtualTaxKey device{keyPath, db.db.clock, &log};
    TaxKey key{device, login, prompter, log};
    CaFunctions ca{login, prompter, config, db.db.clock};
    HttpClient client{ClientRole::Upload};
    LocalHttpServer server;
    std::vector<Sent> sent;
    // The default reply is the acceptance text; a test that needs a refusal replaces it.
    std::string answer = "◆离线发票上传成功！";
    // Built last, from references to the members above, so it must stay after all of them.
    OfflineUpload upload{{login, config, db.db.store, prompter, db.db.clock, log, key, client, ca}};
};

TEST_F(OfflineUploadTest, TheDocumentCarriesThePendingRecordsInTheirTablesAndTheArchiveOnlyIt)
{
    // Loading keeps the two readable pending records and skips the unreadable one, the shifted one
    // and the uploaded one. The skip shows a failure line.
    ASSERT_TRUE(upload.loadPendingRecords());
    EXPECT_EQ(upload.Data().serials, (std::vector<std::string>{General, Construction}));
    EXPECT_TRUE(Said("line:★将离线开票记录保持到ClientDataset失败！  --"));
    // The records left out are told with their NO. (when even that is there) and the reason.
    ASSERT_EQ(upload.Unreadable().size(), 2u);
    EXPECT_EQ(upload.Unreadable()[0].serial, Unreadable);
    EXPECT_EQ(upload.Unreadable()[0].number, "");
    EXPECT_EQ(upload.Unreadable()[1].serial, Shifted);
    // The NO. is the invoice code followed by the number, "242012600011" + "00000009". The first
    // unreadable entry has none, because not even that could be read.
    EXPECT_EQ(upload.Unreadable()[1].number, "24201260001100000009");
    EXPECT_NE(upload.Unreadable()[1].reason.find("明细第1行"), std::string::npos) << upload.Unreadable()[1].reason;

    // After buildUploadDocument only the archive remains; the XML it zipped is not kept beside it.
    ASSERT_TRUE(upload.buildUploadDocument());
    EXPECT_FALSE(std::filesystem::exists(db.db.home.File(UploadXmlName)));
    const auto [entry, xml] = Unzip(ZipPath());
    EXPECT_EQ(entry, "1:LXSCSJ.xml");

    pugi::xml_document doc;
    // Parsed with pugixml's UTF-8 setting, so the GBK bytes of the values pass through unchanged.
    // That is why c16 is compared after GbkToUtf8 while the declaration says GBK.
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration,
                                pugi::encoding_utf8));
    EXPECT_STREQ(doc.first_child().attribute("encoding").value(), "GBK");
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.attribute("name").value(), "TAX_OFF_FP");
    std::vector<std::string> tables;
    std::vector<std::size_t> columns;
    for (pugi::xml_node fs : root.children("fs")) {
        tables.push_back(fs.attribute("tableName").value());
        columns.push_back(static_cast<std::size_t>(std::distance(fs.children("f").begin(), fs.children("f").end())));
    }
    EXPECT_EQ(tables, (std::vector<std::string>{"TmainTable", "TsubTable1", "TsubTable2", "TsubTable3", "TsubTable4"}));
    // Column counts of the five table headers, in the order of tables.
    EXPECT_EQ(columns, (std::vector<std::size_t>{49, 5, 8, 11, 7}));
    const pugi::xml_node first = root.child("mainrs").child("mainr");
    EXPECT_EQ(std::distance(first.attributes_begin(), first.attributes_end()), 49);
    // "123" padded to eight digits.
    EXPECT_STREQ(first.attribute("c3").value(), "00000123");  // YS_FP_HM padded
    EXPECT_STREQ(first.attribute("c10").value(), "10020");     // JEXX as the key holds it, in fen
    EXPECT_EQ(GbkToUtf8(first.attribute("c16").value()), "澜州市安澜建筑工程有限公司");
    EXPECT_STREQ(first.attribute("c40").value(), "242012600011|123|");  // CA_YZ as signed
    EXPECT_STREQ(first.child("subrs").attribute("tableName").value(), "TsubTable1");
    std::vector<pugi::xml_node> lines(first.child("subrs").children("subr").begin(),
                                      first.child("subrs").children("subr").end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::distance(lines[1].attributes_begin(), lines[1].attributes_end()), 5);
    EXPECT_STREQ(lines[1].attribute("c3").value(), "0.20");
    // The general record's lines give four values, so the fifth column is written empty.
    EXPECT_STREQ(lines[1].attribute("c4").value(), "");
    const pugi::xml_node second = first.next_sibling("mainr");
    const pugi::xml_node construction = second.child("subrs").child("subr");
    EXPECT_STREQ(second.child("subrs").attribute("tableName").value(), "TsubTable2");
    EXPECT_EQ(std::distance(construction.attributes_begin(), construction.attributes_end()), 7);
    // Only the two loaded records appear.
    EXPECT_FALSE(second.next_sibling("mainr"));
}

TEST_F(OfflineUploadTest, AnAcceptedUploadMarksExactlyTheRecordsItCarriedAndKeepsItsArchive)
{
    ASSERT_TRUE(upload.loadPendingRecords());
    // sendUpload builds the archive from the loaded records and posts it; no separate
    // buildUploadDocument call is needed.
    EXPECT_EQ(upload.sendUpload(), UploadResult::Accepted);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].query.find("command=sendoffxml"), std::string::npos);
    // The body starts with "PK", as every zip archive does, so the archive is posted as raw bytes.
    EXPECT_EQ(sent[0].body.rfind("PK", 0), 0u);
    // The upload sets the client's read timeout to 300000 ms, five minutes, for this exchange.
    EXPECT_EQ(client.readTimeoutMs, 300000);
    EXPECT_TRUE(Uploaded(General));
    EXPECT_TRUE(Uploaded(Construction));
    // Entries left out of the document stay pending.
    EXPECT_FALSE(Uploaded(Unreadable));
    EXPECT_FALSE(Uploaded(Shifted));
    EXPECT_EQ(prompter.Last(), "plain:◆离线发票上传成功！");
    EXPECT_EQ(ReadFileBytes(ZipPath()), sent[0].body);
    // The kept archive can be read and written by its owner only.
    EXPECT_EQ(std::filesystem::status(ZipPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(OfflineUploadTest, ARefusedUploadMarksNothingAndTheNextUploadReplacesTheArchive)
{
    answer = "■发票数据与登录用户不符！";
    ASSERT_TRUE(upload.loadPendingRecords());
    // A reply that is not the acceptance text counts as a failure.
    EXPECT_EQ(upload.sendUpload(), UploadResult::Failed);
    EXPECT_FALSE(Uploaded(General));
    EXPECT_FALSE(Uploaded(Construction));
    // The last shown message is the failure line; the reply's own text is kept in Reply() rather
    // than shown as a line.
    EXPECT_EQ(prompter.Last().rfind("line:★上传离线开票数据失败！  --", 0), 0u);
    EXPECT_FALSE(Said("line:■"));  // the reply itself is no line of its own
    EXPECT_EQ(upload.Reply(), answer);
    // A refused archive is still kept.
    EXPECT_EQ(ReadFileBytes(ZipPath()), sent[0].body);

    // With General gone, the next archive carries only the construction record, so its bytes
    // differ. The file equalling the second body then shows the archive was replaced.
    keyContents.offline.erase(keyContents.offline.begin());  // the general invoice went another way
    SaveKeyFile(keyPath, keyContents);
    answer = "◆离线发票上传成功！";
    ASSERT_TRUE(upload.loadPendingRecords());
    EXPECT_EQ(upload.sendUpload(), UploadResult::Accepted);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].body, sent[0].body);
    EXPECT_EQ(ReadFileBytes(ZipPath()), sent[1].body);
}

TEST_F(OfflineUploadTest, AColumnTheDocumentCannotDescribeStopsItAtItsHeader)
{
    // Recreates the general detail table with a column the header cannot describe. Loading still
    // works, but building the header fails, so nothing is sent and no archive is written.
    db.db.store.ExecScript("DROP TABLE 澜州省税收通用发票明细;"
                           "CREATE TABLE 澜州省税收通用发票明细 (开票记录明细流水号 varchar(25), 开票记录流水号 varchar(25),"
                           " 项目名称 varchar(99999999999), 金额 currency, 备注 varchar(255));");
    ASSERT_TRUE(upload.loadPendingRecords());
    EXPECT_EQ(upload.sendUpload(), UploadResult::NotSent);
    EXPECT_EQ(prompter.Last().rfind("line:★生成报文头异常！  --", 0), 0u) << prompter.Last();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(std::filesystem::exists(ZipPath()));
}

TEST_F(OfflineUploadTest, AnApostropheStopsTheUploadBeforeAnythingIsWritten)
{
    // The construction record now carries a payer with an apostrophe and no detail lines.
    keyContents.offline[1].record = Record(Construction, "0002011", "00000007", {}, "O'Brien");
    SaveKeyFile(keyPath, keyContents);
    ASSERT_TRUE(upload.loadPendingRecords());
    // One bad record stops the whole upload: the general record is neither sent nor marked.
    EXPECT_EQ(upload.sendUpload(), UploadResult::NotSent);
    EXPECT_TRUE(Said("warning:发现非法字符：O'Brien"));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(std::filesystem::exists(ZipPath()));
    EXPECT_FALSE(Uploaded(General));
}

TEST_F(OfflineUploadTest, AKeyWithNothingPendingSendsNothing)
{
    // Leaves one entry and marks it uploaded, so nothing is pending and loadPendingRecords returns
    // false before anything is posted.
    keyContents.offline.resize(1);
    keyContents.offline[0].uploaded = true;
    SaveKeyFile(keyPath, keyContents);
    EXPECT_FALSE(upload.loadPendingRecords());
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace kvnt::test
