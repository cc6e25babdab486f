/*
 * Gives tests a client program folder that is logged in to a running bureau, plus shortcuts for
 * drafting, issuing and fetching invoices through it. The constructor does its work in a fixed
 * order: it creates the database and opens the store, redirects the selected server row, installs
 * the certificate, then starts the session, selects the server and logs in, and finally downloads
 * stock into the member session. Every later call works on the same members: login, store,
 * session, prompter, ca and client. Each call to Transaction wraps those members in a fresh
 * IssuingTransaction, so issuing and request building see the state the constructor left.
 */
#include "BureauClient.h"

#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/StockDownload.h"
#include "server/CaCertificateReader.h"
#include "server/DataPacket.h"
#include "server/ProxySetup.h"
#include "server/RequestBuilder.h"
#include "upgrader/SchemaUpgrader.h"

#include <filesystem>
#include <stdexcept>

namespace kvnt::test {

std::string MakeTestCertificates(const std::string& dir, const std::string& taxId, const std::string& subAccount)
{
    const std::string script = KVNT_SOURCE_DIR "/scripts/make-test-certs.sh";
    // The script's output is discarded, so only its exit status matters, and any non-zero status
    // throws.
    if (RunCommand(script + " " + dir + " --taxid " + taxId + " --subaccount " + subAccount + " >/dev/null 2>&1") != 0)
        throw std::runtime_error("cannot make test certificates");
    return dir;
}

void PointAtBureau(LocalStore& store, int port)
{
    // Only the row marked selected (选定标志=1) gets the port, and the port is bound as text.
    store.Exec("UPDATE 服务器列表 SET 服务器端口=:A WHERE 选定标志=1", {{":A", std::to_string(port)}});
}

void InstallCertificate(const TempHome& home, const std::string& certificates)
{
    std::filesystem::create_directories(home.File("SC"));
    // copy_file with default options throws std::filesystem_error when SC/valid.p12 already
    // exists, so a second call on the same home throws.
    std::filesystem::copy_file(certificates + "/valid.p12", home.File("SC/valid.p12"));
}

BureauClient::BureauClient(int port, const std::string& certificates, const std::string& user,
                           const std::string& subUser, const std::string& tlsCaFile)
{
    // The database must exist before store.Open, and PointAtBureau must run before SelectServer
    // reads the server row.
    CreateDatabase(home.Dir(), config, clock, RegisterKeyDevice);
    store.Open(home.File(LocalStore::FileName));
    PointAtBureau(store, port);
    // An empty tlsCaFile keeps the row's plain setting; otherwise the selected row gets 加密标志=1 and
    // the CA file path goes into the config.
    if (!tlsCaFile.empty()) {
        store.Exec("UPDATE 服务器列表 SET 加密标志=1 WHERE 选定标志=1");
        config.Write(ServerCaFileKey, tlsCaFile);
    }
    InstallCertificate(home, certificates);
    login.ProgramDir = home.Dir();
    controller.StartSession();
    controller.SelectServer();
    // An empty subUser logs in as a single user, and any other value logs in as that sub-user; the
    // password is always "123456".
    login.UserKind = subUser.empty() ? LoginKind::Single : LoginKind::SubUser;
    if (!controller.Login({user, subUser, "123456"}).loggedIn)
        throw std::runtime_error("login failed: " + prompter.Last());
    Download(session);
}

void BureauClient::Download(InvoiceSession& into)
{
    if (!StockDownload(login, config, prompter, clock, client).GetFpSpInfo(into, login.NSRLSH, login.FYHH, "123456")
             .connected)
        throw std::runtime_error("download failed");
}

InvoiceDraft BureauClient::Draft(const std::string& kind, const std::string& amount)
{
    InvoiceDraft d;
    d.FPZL_DM = kind;
    // FirstNumber returns the code and the number joined, so "12345678901200000001" splits into
    // code "123456789012" and number "00000001"; a result shorter than 12 characters makes
    // substr(12) throw std::out_of_range.
    const std::string no = session.FirstNumber(kind, prompter);
    d.YS_FP_DM = no.substr(0, 12);
    d.YS_FP_HM = no.substr(12);
    d.FKF_MC = "澜州市付款单位";
    d.FKF_ZJHM = "420100199001011234";
    d.KPR = "王五";
    d.HY_DM = "7";
    d.HYMX_DM = "48";
    d.HYMX_MC = "饮食业";
    d.XM_MC = "安澜花园";
    d.XM_BH = "XM001";
    d.BDCLPH = "3栋2单元";
    d.lines = {{true, "餐费", "进度款", "WSZ001", "10", "1.5", "3.售房款", "交强险", "PD001", "说明", amount},
               {true, "酒水", "结算款", "WSZ002", "20", "2", "3.售房款", "商业险", "PD002", "", "0.20"}};
    // Pads the two filled lines with default lines up to the kind's maxLines (3 more when it is
    // 5), or cuts them to fewer; FindKind must know the kind because its result is dereferenced.
    d.lines.resize(static_cast<std::size_t>(FindKind(kind)->maxLines));
    return d;
}

IssuingTransaction BureauClient::Transaction()
{
    return IssuingTransaction({login, config, store, session, prompter, clock, log, client, ca, printer, keys});
}

SignedRequest BureauClient::SavefpinfoRequest(const InvoiceDraft& draft, const KindLimitState& limits,
                                              const std::function<std::string(const std::string&)>& sign)
{
    const InvoiceKind& kind = *FindKind(draft.FPZL_DM);
    IssuingTransaction transaction = Transaction();
    // The record and lines come from the same transaction methods that Issue uses, but none of
    // Issue's checks run here.
    const InvoiceRecord record = transaction.OutgoingRecord(draft, limits);
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, record);
    for (const InvoiceDetailLine& line : transaction.OutgoingLines(draft))
        AppendLine(detail, kind, line);
    const std::string signSource = SignSource(record);
    ca.CaOpen();  // the issuer is read from the opened certificate
    // A given sign function replaces CaSign for the signature only; the issuer still comes from
    // ca.
    const PacketSignature signature{signSource, sign ? sign(signSource) : ca.CaSign(signSource), ca.CaIssuer()};
    CaCertificateReader certificates(ca);
    // The save request uses login.SaveUserType, while Fetch uses login.UrlUserType.
    const std::string url = RequestBuilder(login, prompter, clock, &certificates)
                                .Full({login.ServerUrl, login.NSRLSH, login.FYHH, login.SaveUserType, "savefpinfo",
                                       login.Password}) +
                            QueryParam("strFPDM", std::string(kind.code));
    return {url, WriteTwoTablePacket(main, detail, MainPacketTable, std::string(kind.packetDetailTable), "insert",
                                     "insert", signature, prompter)};
}

InvoiceRecord BureauClient::IssueGeneral(const std::string& amount)
{
    const std::string no = session.FirstNumber(kind::General, prompter);
    const InvoiceDraft d = MealDraft(no.substr(0, 12), no.substr(12), amount);
    KindLimitState limits;
    // Limits are loaded for the draft's own kind before issuing.
    session.LoadKindLimits(limits, d.FPZL_DM);
    const IssueOutcome out = Transaction().Issue(d, limits);
    if (out.result != IssueResult::Issued)
        throw std::runtime_error("not issued: " + prompter.Last());
    return out.issued;
}

bool BureauClient::Fetch(const std::string& kind, const std::string& code, const std::string& number,
                         const std::string& flag, DataSet& main)
{
    CaCertificateReader reader(ca);
    const std::string url =
        RequestBuilder(login, prompter, clock, &reader)
            .Full({login.ServerUrl, login.NSRLSH, login.FYHH, login.UrlUserType, "getfpinfo", login.Password}) +
        QueryParam("FPZL_DM", kind) + QueryParam("DZFP_DM", code) + QueryParam("DZFP_HM", number) +
        QueryParam("CXBJ", flag);
    DataSet detail;
    // The detail table is read but thrown away; the result only tells whether the packet could be
    // read into main.
    return ReadTwoTablePacket(client.Get(url), main, detail);
}

} // namespace kvnt::test
