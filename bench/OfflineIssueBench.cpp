// Offline issuing of 1 000 general invoices into a software key through the whole transaction
// (checks, record, derived codes, CA signature, lxkp, local store), then the cost of its parts
// measured one by one on further invoices of the same key: the code derivation (with its key
// reads), the CA signature, the key (lxkp, which rewrites the key file) and the local store.
#include "BureauClient.h"
#include "TestSupport.h"

#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "values/Money.h"
#include "invoicing/OfflineIssuing.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"
#include "upgrader/SchemaUpgrader.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace kvnt;

namespace {

constexpr int Count = 1000;
constexpr int SplitCount = 200;
constexpr const char* PaperCode = "242012600011";

using Clocked = std::chrono::steady_clock;

double Seconds(Clocked::time_point from)
{
    return std::chrono::duration<double>(Clocked::now() - from).count();
}

class QuietPrompter : public test::RecordingPrompter {
public:
    void InfoLine(const std::string&) override {}
};

KeyFileContents BenchKey()
{
    KeyFileContents k;
    k.uid = "90000001";
    k.secret = std::string(KeyCipher::SecretBytes, 'k');
    k.passwordHash = PasswordHash::Make("123456");
    k.taxpayer = {"420100000000001", "35010012345678X", "澜州市示范餐饮有限公司", "24201020000", "东湖分局", "00000001", "",
                  "1"};
    k.items = {{"5", "900000010000001"}, {"6", "1"}, {"7", "4201"}, {"2", "诚信经营<br>依法纳税"}};
    k.approval = {{kind::General, 100000, 100000, 100000000, 100000000, VirtualTaxKey::KeyDate(k, SystemClock())}};
    k.stock = {{kind::General, PaperCode, 1, 100000}};
    return k;
}

InvoiceDraft Draft(int number)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08d", number);
    return test::MealDraft(PaperCode, text, "1.00");
}

} // namespace

int main()
{
    test::TempHome home;
    const std::string certificates = test::MakeTestCertificates(home.File("certs"), "35010012345678X", "00000001");
    test::InstallCertificate(home, certificates);
    const SystemClock clock;
    const AppConfig config(home.Dir());
    CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    ErrorLog log(home.Dir(), clock);
    LoginContext login;
    login.ProgramDir = home.Dir();
    login.Password = "123456";
    login.NSRLSH = "420100000000001";
    login.NSR_MC = "澜州市示范餐饮有限公司";
    login.NSRSBH = "35010012345678X";
    login.FYHH = "00000001";
    login.SWJG_DM = "24201020000";
    login.ServerDate = "2026-12-12";
    QuietPrompter prompter;
    const std::string keyPath = home.File("ukey.key");
    SaveKeyFile(keyPath, BenchKey());
    VirtualTaxKey device(keyPath, clock, &log);
    TaxKey key(device, login, prompter, log);
    CaFunctions ca(login, prompter, config, clock);
    NotPrintingInvoicePrinter printer;
    if (!key.ensureReady()) {
        std::fprintf(stderr, "the key is not ready: %s\n", prompter.Last().c_str());
        return 1;
    }
    OfflineIssuingTransaction transaction({login, store, prompter, clock, log, ca, printer, key});
    OfflineKindLimits limits;
    limits.XKJE_LX = "1000000.00";
    limits.DZZDJE = "1000.00";

    const auto start = Clocked::now();
    for (int n = 1; n <= Count; ++n) {
        if (transaction.Issue(Draft(n), limits, "诚信经营<br>依法纳税").result != IssueResult::Issued) {
            std::fprintf(stderr, "invoice %d not issued: %s\n", n, prompter.Last().c_str());
            return 1;
        }
    }
    const double total = Seconds(start);

    // The parts, one by one, on the invoices after those.
    double derive = 0, sign = 0, record = 0, inKey = 0, local = 0;
    for (int n = Count + 1; n <= Count + SplitCount; ++n) {
        auto at = Clocked::now();
        KeyInvoiceRecord r = transaction.BuildKeyRecord(Draft(n), key.nextRecordSerial(), "诚信经营<br>依法纳税");
        record += Seconds(at);
        at = Clocked::now();
        transaction.setAddInfoToHard(r, FormatFen(100));
        derive += Seconds(at);
        at = Clocked::now();
        ca.CaSign(r.signedText);
        sign += Seconds(at);
        at = Clocked::now();
        key.lxkp(WriteKeyInvoiceRecord(r));
        inKey += Seconds(at);
        at = Clocked::now();
        getAddInfoFromHard(r, key.LastKeyCodes());
        StoreOfflineInvoice(store, log, r);
        local += Seconds(at);
    }
    auto ms = [](double seconds) { return seconds * 1e3 / SplitCount; };
    std::printf("transaction: %d invoices in %.2f s = %.1f invoices/s\n", Count, total, Count / total);
    std::printf("per invoice, measured on %d more (ms):\n", SplitCount);
    std::printf("  record with derivation and signature %.2f, of which derivation %.2f and CA signature %.2f\n",
                ms(record), ms(derive), ms(sign));
    std::printf("  key (lxkp and the serial)            %.2f\n", ms(inKey));
    std::printf("  local store                          %.2f\n", ms(local));
    return 0;
}
