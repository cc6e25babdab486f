// Batch issuing: `kvnt batch` of 1 000 general invoices from one CSV file against 1 000 runs of
// `kvnt issue`, one invoice each, and against the online issuing transaction alone issuing 1 000
// invoices in this process (target: the batch reaches at least 0.8 of the transaction's rate).
// Each of the three gets a fresh kvnt-bureau on loopback with the same seed; the programs are the
// ones of this build. KVNT_BENCH_COUNT changes the number of invoices.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include "values/InvoiceKind.h"
#include "invoicing/IssuingTransaction.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using namespace kvnt;

namespace {

constexpr const char* User = "420100000000001";
constexpr const char* Columns = "ID,FPZL_DM,FKF_MC,FKF_ZJHM,KPR,HY_DM,HYMX_DM,XM,JEXX\n";

using Clocked = std::chrono::steady_clock;

double Seconds(Clocked::time_point from) { return std::chrono::duration<double>(Clocked::now() - from).count(); }

std::string Row(int i)
{
    return std::to_string(i) + ",0000011,澜州市付款单位" + std::to_string(i) + ",420100199001011234,王五,7,48,餐费,1.00\n";
}

// A bureau of its own (2 000 more general numbers for the single user) and a program folder for kvnt.
struct Setting {
    Setting(const std::string& certificates)
        : bureau(state.File("bureau"), {"--seed", "bench", "--date", "2026-12-12", "--register-cert-file",
                                        std::string(User) + ":00000001:" + certificates + "/valid.pem"}),
          home(bureau.Port(), certificates)
    {
    }
    test::TempHome state;
    test::BureauProcess bureau;
    test::KvntHome home;
};

double Batch(const std::string& certificates, int count)
{
    Setting s(certificates);
    std::ofstream csv(s.home.home.File("batch.csv"));
    csv << Columns;
    for (int i = 0; i < count; ++i)
        csv << Row(i);
    csv.close();
    const auto start = Clocked::now();
    if (s.home.Run(std::string("batch --yes --user ") + User + " --in " + s.home.home.File("batch.csv")) != 0)
        std::fprintf(stderr, "kvnt batch failed:\n%s\n", s.home.Messages().c_str());
    return Seconds(start);
}

double IssueRuns(const std::string& certificates, int count)
{
    Setting s(certificates);
    const auto start = Clocked::now();
    for (int i = 0; i < count; ++i) {
        std::ofstream(s.home.home.File("draft.json"))
            << R"({"FPZL_DM":"0000011","FKF_MC":"澜州市付款单位)" << i
            << R"(","FKF_ZJHM":"420100199001011234","KPR":"王五","HY_DM":"7","HYMX_DM":"48",)"
               R"("lines":[{"XM":"餐费","JEXX":"1.00"}]})";
        if (s.home.Run(std::string("issue --yes --user ") + User + " --draft " + s.home.home.File("draft.json")) != 0) {
            std::fprintf(stderr, "kvnt issue %d failed:\n%s\n", i, s.home.Messages().c_str());
            break;
        }
    }
    return Seconds(start);
}

double Transaction(const std::string& certificates, int count)
{
    test::TempHome state;
    test::BureauProcess bureau(state.File("bureau"),
                               {"--seed", "bench", "--date", "2026-12-12", "--register-cert-file",
                                std::string(User) + ":00000001:" + certificates + "/valid.pem"});
    test::BureauClient c(bureau.Port(), certificates, User, "");
    const auto start = Clocked::now();
    for (int i = 0; i < count; ++i) {
        InvoiceDraft draft = c.Draft(kind::General, "1.00");
        draft.FKF_MC = "澜州市付款单位" + std::to_string(i);
        draft.lines.resize(1);
        draft.lines.resize(static_cast<std::size_t>(FindKind(kind::General)->maxLines));
        KindLimitState limits;
        c.session.LoadKindLimits(limits, kind::General);
        if (c.Transaction().Issue(draft, limits).result != IssueResult::Issued) {
            std::fprintf(stderr, "invoice %d not issued: %s\n", i, c.prompter.Last().c_str());
            break;
        }
    }
    return Seconds(start);
}

} // namespace

int main()
{
    const char* given = std::getenv("KVNT_BENCH_COUNT");
    const int count = given ? std::atoi(given) : 1000;
    test::TempHome certs;
    const std::string certificates = test::MakeTestCertificates(certs.File("certs"), "35010012345678X", "00000001");
    const double transaction = Transaction(certificates, count);
    const double batch = Batch(certificates, count);
    const double runs = IssueRuns(certificates, count);
    std::printf("transaction alone: %d in %.3f s = %.0f/s\n", count, transaction, count / transaction);
    std::printf("kvnt batch:        %d in %.3f s = %.0f/s\n", count, batch, count / batch);
    std::printf("kvnt issue runs:   %d in %.3f s = %.0f/s\n", count, runs, count / runs);
    std::printf("batch / transaction: %.2f of the rate (target >= 0.80)\n", transaction / batch);
    std::printf("batch / issue runs:  %.2f times the rate\n", runs / batch);
    return 0;
}
