// Online issuing through the whole transaction (checks, request, signed packet, exchange, local
// store, stock and limit) against bare libcurl POSTs of packets built the same way, each run
// 1 000 times against kvnt-bureau on loopback; then the local store's share per invoice.
//
// Both runs really issue: the transaction takes the stock from its first free number on, the
// bare POSTs carry numbers from the far end of the bench seed's range, so the bureau does the
// same work for both (no refusals for a reused number).
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Stock.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace kvnt;

namespace {

constexpr int Count = 1000;
constexpr const char* User = "420100000000001";
constexpr const char* PaperCode = "242012600011";  // the seed's general paper
constexpr long long BareFirstNumber = 11001;       // second half of the bench range 10001..12000

using Clocked = std::chrono::steady_clock;

double Seconds(Clocked::time_point from) { return std::chrono::duration<double>(Clocked::now() - from).count(); }

// A decoded reply holds an invoice: main rows, each with its record serial.
bool HoldsInvoice(const DataSet& main)
{
    if (main.RowCount() == 0)
        return false;
    for (std::size_t row = 0; row < main.RowCount(); ++row)
        if (Trim(main.Text(row, "KPJL_LSH")).empty())
            return false;
    return true;
}

InvoiceDraft GeneralDraft(const std::string& number)
{
    return test::MealDraft(number.substr(0, CodeLength), number.substr(CodeLength), "1.00");
}

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One handle with the client's headers, each invoice on a new connection, as the transaction sends it.
std::vector<std::string> BarePosts(const std::vector<test::SignedRequest>& requests, double& seconds)
{
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/html");
    headers = curl_slist_append(headers, "Accept: text/html, */*");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    std::vector<std::string> replies(requests.size());
    const auto start = Clocked::now();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        curl_easy_setopt(curl, CURLOPT_URL, requests[i].url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, requests[i].packet.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(requests[i].packet.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &replies[i]);
        if (curl_easy_perform(curl) != CURLE_OK)
            throw std::runtime_error("bare POST failed");
    }
    seconds = Seconds(start);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return replies;
}

std::string Numbered(long long number)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08lld", number);
    return PaperCode + std::string(text);
}

} // namespace

int main()
{
    test::TempHome state;
    const std::string certificates = state.File("certs");
    if (test::RunCommand(std::string(KVNT_SOURCE_DIR "/scripts/make-test-certs.sh ") + certificates +
                         " >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "cannot make test certificates\n");
        return 1;
    }
    test::BureauProcess bureau(state.File("bureau"),
                               {"--seed", "bench", "--date", "2026-12-12", "--register-cert-file",
                                std::string(User) + ":00000001:" + certificates + "/valid.pem"});
    test::BureauClient c(bureau.Port(), certificates, User, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);

    // Built and signed before the clock starts: the bare side is the round trip alone.
    const auto buildStart = Clocked::now();
    std::vector<test::SignedRequest> requests;
    for (int i = 0; i < Count; ++i)
        requests.push_back(c.SavefpinfoRequest(GeneralDraft(Numbered(BareFirstNumber + i)), limits));
    const double buildSeconds = Seconds(buildStart);
    double bareSeconds = 0;
    const std::vector<std::string> replies = BarePosts(requests, bareSeconds);

    const auto start = Clocked::now();
    for (int i = 0; i < Count; ++i) {
        const IssueOutcome out =
            c.Transaction().Issue(GeneralDraft(c.session.FirstNumber(kind::General, c.prompter)), limits);
        if (out.result != IssueResult::Issued) {
            std::fprintf(stderr, "invoice %d not issued: %s\n", i, c.prompter.Last().c_str());
            return 1;
        }
    }
    const double transactionSeconds = Seconds(start);

    // The local store's share: the bare replies (real issued invoices) stored into a fresh database.
    test::TempHome other;
    CreateDatabase(other.Dir(), AppConfig(other.Dir()), c.clock, RegisterKeyDevice);
    LocalStore store;
    store.Open(other.File(LocalStore::FileName));
    std::vector<std::pair<DataSet, DataSet>> decoded(replies.size());
    int issuedByBare = 0;
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (ReadTwoTablePacket(replies[i], decoded[i].first, decoded[i].second) && HoldsInvoice(decoded[i].first))
            ++issuedByBare;
    const auto storeStart = Clocked::now();
    for (const auto& [main, detail] : decoded)
        if (HoldsInvoice(main))
            StoreIssuedInvoice(store, *FindKind(kind::General), main, detail, std::nullopt);
    const double storeSeconds = Seconds(storeStart);

    const double bareRate = Count / bareSeconds, transactionRate = Count / transactionSeconds;
    std::printf("bare POSTs:   %d in %.3f s = %.0f/s (%d issued by the bureau)\n", Count, bareSeconds, bareRate,
                issuedByBare);
    std::printf("transaction:  %d in %.3f s = %.0f/s\n", Count, transactionSeconds, transactionRate);
    std::printf("ratio:        %.2f of the bare rate (target >= 0.85)\n", transactionRate / bareRate);
    std::printf("packet build: %.0f us per invoice (signed; inside the transaction, outside the bare run)\n",
                buildSeconds * 1e6 / Count);
    std::printf("local store:  %.0f us per invoice (StoreIssuedInvoice, %d stored)\n",
                issuedByBare ? storeSeconds * 1e6 / issuedByBare : 0.0, issuedByBare);
    return 0;
}
