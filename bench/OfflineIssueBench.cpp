// Offline issuing of 1 000 general invoices into a software key through the whole transaction
// (checks, record, derived codes, CA signature, lxkp, local store): into an empty key, then into a
// key that already holds 10 000 records (5 000 of them uploaded), whose rate is to stay within 0.9
// of the empty key's. Then the cost of the parts, measured one by one on further invoices of the
// empty key: the code derivation (with its key reads), the CA signature, the key (lxkp and the
// serial) and the local store.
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
#include <stdexcept>
#include <string>

using namespace kvnt;

namespace {

constexpr int Count = 1000;
constexpr int SplitCount = 200;
constexpr int HeldRecords = 10000;  // in the full key, the first half uploaded
constexpr const char* PaperCode = "242012600011";
constexpr const char* Advert = "诚信经营<br>依法纳税";

using Clocked = std::chrono::steady_clock;

double Seconds(Clocked::time_point from)
{
    return std::chrono::duration<double>(Clocked::now() - from).count();
}

std::string Digits(long long value, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    return text;
}

class QuietPrompter : public test::RecordingPrompter {
public:
    void InfoLine(const std::string&) override {}
};

KeyFileContents EmptyKey()
{
    KeyFileContents k;
    k.uid = "90000001";
    k.secret = std::string(KeyCipher::SecretBytes, 'k');
    k.passwordHash = PasswordHash::Make("123456");
    k.taxpayer = {"420100000000001", "35010012345678X", "澜州市示范餐饮有限公司", "24201020000", "东湖分局", "00000001", "",
                  "1"};
    k.items = {{"5", "900000010000001"}, {"6", "1"}, {"7", "4201"}, {"2", Advert}};
    k.approval = {{kind::General, 100000, 100000, 100000000, 100000000, VirtualTaxKey::KeyDate(k, SystemClock())}};
    k.stock = {{kind::General, PaperCode, 1, 99999999}};
    return k;
}

// The empty key after it issued numbers 1 to HeldRecords offline (records like `model`) and
// uploaded the first half of them.
KeyFileContents FullKey(const KeyInvoiceRecord& model)
{
    KeyFileContents k = EmptyKey();
    const std::string today = VirtualTaxKey::KeyDate(k, SystemClock());
    for (int n = 1; n <= HeldRecords; ++n) {
        KeyInvoiceRecord r = model;
        const std::string serial = "90000001" + Digits(n, 7);
        r.main[0] = serial;
        r.YS_FP_HM = r.JD_FP_HM = Digits(n, 8);
        for (auto& line : r.lines)
            line[1] = serial;
        k.offline.push_back({serial, n <= HeldRecords / 2, today, WriteKeyInvoiceRecord(r)});
    }
    k.items["5"] = "90000001" + Digits(HeldRecords + 1, 7);
    k.approval[0].offlineCount = HeldRecords;
    k.approval[0].offlineIssued = HeldRecords * std::stoll(model.fen);
    k.stock = {{kind::General, PaperCode, HeldRecords + 1, 99999999}};
    k.issued = {{kind::General, PaperCode, 1, HeldRecords}};
    return k;
}

InvoiceDraft Draft(int number)
{
    return test::MealDraft(PaperCode, Digits(number, 8), "1.00");
}

// One program's desk: its folder, database, CA and login, shared by the keys it issues with.
struct Desk {
    test::TempHome home;
    SystemClock clock;
    AppConfig config{home.Dir()};
    LocalStore store;
    ErrorLog log{home.Dir(), clock};
    LoginContext login;
    QuietPrompter prompter;
    CaFunctions ca{login, prompter, config, clock};
    NotPrintingInvoicePrinter printer;

    Desk()
    {
        const std::string certificates = test::MakeTestCertificates(home.File("certs"), "35010012345678X", "00000001");
        test::InstallCertificate(home, certificates);
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        login.ProgramDir = home.Dir();
        login.Password = "123456";
        login.NSRLSH = "420100000000001";
        login.NSR_MC = "澜州市示范餐饮有限公司";
        login.NSRSBH = "35010012345678X";
        login.FYHH = "00000001";
        login.SWJG_DM = "24201020000";
        login.ServerDate = "2026-12-12";
    }
};

// The key file at PATH inserted into the desk, ready to issue.
struct InsertedKey {
    VirtualTaxKey device;
    TaxKey key;
    OfflineIssuingTransaction transaction;

    InsertedKey(Desk& d, const std::string& path)
        : device(path, d.clock, &d.log), key(device, d.login, d.prompter, d.log),
          transaction({d.login, d.store, d.prompter, d.clock, d.log, d.ca, d.printer, key})
    {
        if (!key.ensureReady())
            throw std::runtime_error("the key is not ready: " + d.prompter.Last());
    }

    // Seconds for `count` invoices on the numbers from `first` on.
    double Issue(Desk& d, int first, int count)
    {
        OfflineKindLimits limits;
        limits.XKJE_LX = "1000000.00";
        limits.DZZDJE = "1000.00";
        const auto start = Clocked::now();
        for (int n = first; n < first + count; ++n)
            if (transaction.Issue(Draft(n), limits, Advert).result != IssueResult::Issued)
                throw std::runtime_error("invoice " + std::to_string(n) + " not issued: " + d.prompter.Last());
        return Seconds(start);
    }
};

} // namespace

int main()
{
    try {
        Desk desk;
        SaveKeyFile(desk.home.File("empty.key"), EmptyKey());
        InsertedKey empty(desk, desk.home.File("empty.key"));
        const KeyInvoiceRecord model = empty.transaction.BuildKeyRecord(Draft(1), "900000010000001", Advert);
        SaveKeyFile(desk.home.File("full.key"), FullKey(model));
        InsertedKey full(desk, desk.home.File("full.key"));

        const double emptySeconds = empty.Issue(desk, 1, Count);
        const double fullSeconds = full.Issue(desk, HeldRecords + 1, Count);
        const double emptyRate = Count / emptySeconds, fullRate = Count / fullSeconds;
        std::printf("empty key:       %d invoices in %.2f s = %.1f invoices/s (target >= 150)\n", Count, emptySeconds,
                    emptyRate);
        std::printf("%d records:   %d invoices in %.2f s = %.1f invoices/s, %.2f of the empty key's rate"
                    " (target >= 0.90)\n",
                    HeldRecords, Count, fullSeconds, fullRate, fullRate / emptyRate);

        // The parts, one by one, on the empty key's invoices after those.
        TaxKey& key = empty.key;
        double derive = 0, sign = 0, record = 0, inKey = 0, local = 0;
        for (int n = Count + 1; n <= Count + SplitCount; ++n) {
            auto at = Clocked::now();
            KeyInvoiceRecord r = empty.transaction.BuildKeyRecord(Draft(n), key.nextRecordSerial(), Advert);
            record += Seconds(at);
            at = Clocked::now();
            empty.transaction.setAddInfoToHard(r, FormatFen(100));
            derive += Seconds(at);
            at = Clocked::now();
            desk.ca.CaSign(r.signedText);
            sign += Seconds(at);
            at = Clocked::now();
            key.lxkp(WriteKeyInvoiceRecord(r));
            inKey += Seconds(at);
            at = Clocked::now();
            getAddInfoFromHard(r, key.LastKeyCodes());
            StoreOfflineInvoice(desk.store, desk.log, r);
            local += Seconds(at);
        }
        auto ms = [](double seconds) { return seconds * 1e3 / SplitCount; };
        std::printf("per invoice on the empty key, measured on %d more (ms):\n", SplitCount);
        std::printf("  record with derivation and signature %.2f, of which derivation %.2f and CA signature %.2f\n",
                    ms(record), ms(derive), ms(sign));
        std::printf("  key (lxkp and the serial)            %.2f\n", ms(inKey));
        std::printf("  local store                          %.2f\n", ms(local));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
