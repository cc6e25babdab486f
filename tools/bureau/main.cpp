// kvnt-bureau: the bureau server.
//   kvnt-bureau (--state DIR | --db URL [--state DIR]) [--listen HOST:PORT] [--seed demo|bench]
//               [--date yyyy-mm-dd] [--workers N] [--register-cert NSRLSH:FYHH:ISSUER:TAXID:SERIAL]...
//               [--register-cert-file NSRLSH:FYHH:PEM]... [--tls-cert PEM --tls-key PEM]
// --listen       default 127.0.0.1:8080; PORT 0 picks a free port. Once bound the server prints
//                "listening on HOST:PORT" on stdout.
// --state        the state folder: bureau.db (SQLite), created when missing, and below update/ the
//                published updates. With --db only the updates: give every process of one bureau
//                the same folder (a shared one when they run on several machines), or none.
// --db           the state in PostgreSQL instead: a libpq URL (postgresql://USER@HOST:PORT/DB); the
//                password comes from ~/.pgpass or PGPASSFILE, never from the command line. Any
//                number of processes may serve one database (BureauServer.h).
// --seed demo    fills the demo data (DemoSeed.h) into a state that holds no taxpayer and no tax
//                officer yet; a state that does is kept as it is, and the server says so.
// --seed bench   the demo data plus 2 000 more general numbers for the single user and 16 more
//                single users with 2 000 general numbers each (DemoSeed.h; bench/).
// --date         the bureau's today in replies (tests fix it); default the system date.
// --workers      requests served at once (default 32); each holds a database connection while
//                it runs, so N times the processes must stay below PostgreSQL's max_connections.
// --register-cert
//                registers a certificate for a user of a taxpayer: ISSUER as the client sends it
//                (, ? = & ' " . and blanks removed), the tax number and the serial number as the
//                certificate holds them. Repeatable; the demo seed registers its own (DemoSeed.h).
// --register-cert-file
//                registers the certificate in the PEM file for a user of a taxpayer, with its
//                issuer, tax number and serial read from it, and keeps it to check the signatures
//                of issued invoices (savefpinfo refuses an invoice whose certificate was
//                registered without its file). Repeatable.
// --tls-cert, --tls-key
//                serve https instead of http, with this certificate (PEM, its chain may follow) and
//                its private key (PEM, unencrypted); both or neither.
// SIGTERM and SIGINT stop the server.
//
//   kvnt-bureau (--state DIR | --db URL --state DIR) publish --program FILE --version V
//               [--dbm FILE --dbm-version V] --sign-key KEY
// publish        signs the new Vemra (and the new KVNTdbm with the schema version it brings) with
//                the Ed25519 private key KEY (PEM): a manifest of name, version, size and SHA-256
//                with its ".manifest.sig", and the bytes alone (".sig") for clients of earlier
//                releases; stores them in DIR/update/ and makes updateversion offer them to older
//                clients; the server serves them below /kvnt/update/. Runs without starting the
//                server.
//
//   kvnt-bureau --db URL migrate --from-state DIR
// migrate        moves the SQLite state in DIR into the PostgreSQL database, whole or not at all,
//                and ends; the database must not hold a bureau's data yet.
//
//   kvnt-bureau (--state DIR | --db URL) issue-key --nsrlsh N [--fyhh F] --password P --out FILE [--activate]
// issues a software tax key for a user (IssueKey.h) and ends; servers may run on the state.
#include "BureauServer.h"
#include "BureauStore.h"
#include "CertificateKey.h"
#include "DemoSeed.h"
#include "UpdatePublisher.h"
#include "IssueKey.h"
#include "SqlTransaction.h"
#include "StateMigration.h"
#include "values/DateText.h"
#include "values/Digits.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

using namespace kvnt::bureau;
using kvnt::AllDigits;
using kvnt::IsDayText;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    StoreLocation location;
    std::string seed;
    int workers = BureauServer::DefaultWorkers;
    std::string date;
    std::vector<Certificate> certificates;
    std::vector<std::vector<std::string>> certificateFiles;  // NSRLSH, FYHH, PEM file
    BureauServer::TlsFiles tls;
    bool publish = false;
    PublishOptions published;
    std::string migrateFrom;  // migrate --from-state DIR
};

[[noreturn]] void Usage(const std::string& problem)
{
    if (!problem.empty())
        std::cerr << "kvnt-bureau: " << problem << "\n";
    std::cerr << "usage: kvnt-bureau (--state DIR | --db URL [--state DIR]) [--listen HOST:PORT] [--seed demo|bench]\n"
                 "                   [--date yyyy-mm-dd] [--workers N] [--register-cert NSRLSH:FYHH:ISSUER:TAXID:SERIAL]...\n"
                 "                   [--register-cert-file NSRLSH:FYHH:PEM]... [--tls-cert PEM --tls-key PEM]\n"
                 "       kvnt-bureau (--state DIR | --db URL --state DIR) publish --program FILE --version V\n"
                 "                   [--dbm FILE --dbm-version V] --sign-key KEY\n"
                 "       kvnt-bureau --db URL migrate --from-state DIR\n"
                 "       kvnt-bureau (--state DIR | --db URL) issue-key --nsrlsh N [--fyhh F] --password P --out FILE\n"
                 "                   [--activate]\n";
    std::exit(2);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

void ParseListen(const std::string& value, Options& o)
{
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || !AllDigits(value.substr(colon + 1)) || value.size() - colon > 6)
        Usage("--listen needs HOST:PORT");
    o.host = value.substr(0, colon);
    o.port = std::stoi(value.substr(colon + 1));
    if (o.port > 65535)
        Usage("--listen: port out of range");
}

void ParseWorkers(const std::string& value, Options& o)
{
    if (!AllDigits(value) || value.size() > 4 || std::stoi(value) < 1)
        Usage("--workers needs a number from 1 to 9999");
    o.workers = std::stoi(value);
}

void ParseDate(const std::string& value, Options& o)
{
    if (!IsDayText(value))
        Usage("--date needs yyyy-mm-dd");
    o.date = value;
}

void ParseCertificate(const std::string& value, Options& o)
{
    const auto parts = Split(value, ':');
    if (parts.size() != 5)
        Usage("--register-cert needs NSRLSH:FYHH:ISSUER:TAXID:SERIAL");
    for (const std::string& part : parts) {
        if (part.empty())
            Usage("--register-cert: every part must be non-empty");
    }
    o.certificates.push_back({parts[0], parts[1], parts[2], parts[3], parts[4]});
}

void ParseCertificateFile(const std::string& value, Options& o)
{
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos || first == 0 || second == first + 1 || second + 1 == value.size())
        Usage("--register-cert-file needs NSRLSH:FYHH:PEM");
    o.certificateFiles.push_back(
        {value.substr(0, first), value.substr(first + 1, second - first - 1), value.substr(second + 1)});
}

void ParsePublish(const std::string& arg, const std::string& value, PublishOptions& p)
{
    std::string* const target = arg == "--program"       ? &p.program
                                : arg == "--version"     ? &p.version
                                : arg == "--dbm"         ? &p.dbm
                                : arg == "--dbm-version" ? &p.dbmVersion
                                : arg == "--sign-key"    ? &p.signKey
                                                         : nullptr;
    if (!target)
        Usage("unknown publish option " + arg);
    *target = value;
}

Options ParseArguments(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            Usage("");
        if (arg == "publish" && !o.publish && o.migrateFrom.empty()) {
            o.publish = true;
            continue;
        }
        if (arg == "migrate" && !o.publish && o.migrateFrom.empty()) {
            if (i + 2 >= argc || std::string(argv[i + 1]) != "--from-state" || std::string(argv[i + 2]).empty())
                Usage("migrate needs --from-state DIR");
            o.migrateFrom = argv[i + 2];
            i += 2;
            continue;
        }
        if (i + 1 >= argc)
            Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (o.publish)
            ParsePublish(arg, value, o.published);
        else if (!o.migrateFrom.empty())
            Usage("migrate takes no option after --from-state DIR");
        else if (arg == "--listen")
            ParseListen(value, o);
        else if (arg == "--state")
            o.location.dir = value;
        else if (arg == "--db")
            o.location.url = value;
        else if (arg == "--workers")
            ParseWorkers(value, o);
        else if (arg == "--seed")
            o.seed = value;
        else if (arg == "--date")
            ParseDate(value, o);
        else if (arg == "--register-cert")
            ParseCertificate(value, o);
        else if (arg == "--register-cert-file")
            ParseCertificateFile(value, o);
        else if (arg == "--tls-cert")
            o.tls.certificate = value;
        else if (arg == "--tls-key")
            o.tls.key = value;
        else
            Usage("unknown option " + arg);
    }
    if (o.location.dir.empty() && o.location.url.empty())
        Usage("--state DIR or --db URL is required");
    const std::string& url = o.location.url;
    if (!url.empty() && !url.starts_with("postgresql://") && !url.starts_with("postgres://"))
        Usage("--db needs a postgresql:// URL");
    if (o.publish && o.location.dir.empty())
        Usage("publish needs --state DIR: the folder the bureau serves the updates from");
    if (!o.migrateFrom.empty() && o.location.url.empty())
        Usage("migrate needs --db URL, the PostgreSQL database to move the state into");
    if (!o.seed.empty() && o.seed != "demo" && o.seed != "bench")
        Usage("the seeds are demo and bench");
    if (o.tls.certificate.empty() != o.tls.key.empty())
        Usage("--tls-cert and --tls-key go together");
    return o;
}

// Seeds a state that holds nobody yet; processes started together seed it once.
void Seed(BureauStore& store, const Options& o)
{
    SqlTransaction tx(store.Db());
    store.Db().LockExclusively();
    if (!store.IsEmpty()) {
        std::cerr << "kvnt-bureau: --seed " << o.seed << " not applied: " << o.location.Description()
                  << " already holds taxpayers or tax officers\n";
        return;
    }
    DemoSeed::Fill(store);
    if (o.seed == "bench")
        DemoSeed::AddBenchStock(store);
    tx.Commit();
}

void Prepare(Database& database, const Options& o)
{
    const Database::Lease connection = database.Borrow();
    BureauStore store(*connection, o.location.dir);
    if (!o.seed.empty())
        Seed(store, o);
    std::vector<Certificate> certificates = o.certificates;
    for (const auto& file : o.certificateFiles)
        certificates.push_back(CertificateFromPemFile(file[0], file[1], file[2]));
    for (const Certificate& c : certificates) {
        if (!store.FindUser(c.nsrlsh, c.fyhh))
            throw std::runtime_error("--register-cert: no user " + c.nsrlsh + " " + c.fyhh);
        store.RegisterCertificate(c);
    }
}

int Publish(const Options& o)
{
    try {
        Database database(o.location, true);
        const Database::Lease connection = database.Borrow();
        BureauStore store(*connection, o.location.dir);
        UpdatePublisher(store).Publish(o.published);
    } catch (const std::exception& e) {
        std::cerr << "kvnt-bureau: publish: " << e.what() << "\n";
        return 1;
    }
    std::cout << "published " << o.published.version << "\n";
    return 0;
}

int Migrate(const Options& o)
{
    try {
        Database target(o.location, true);
        const std::int64_t rows = MoveState(o.migrateFrom, target);
        std::cout << "moved " << rows << " rows from " << o.migrateFrom << " into " << o.location.Description()
                  << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kvnt-bureau: migrate: " << e.what() << "\n";
        return 1;
    }
}

// Signals are taken by one thread with sigwait, so that stopping the server never runs
// inside a signal handler.
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

int IssueKeyCommand(int argc, char** argv, int at)
{
    const IssueKeyOptions options = ParseIssueKey(argc, argv, at);
    try {
        const std::string uid = IssueKey(options);
        std::cout << "ukey " << uid << " issued to " << options.out << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kvnt-bureau: issue-key: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "issue-key")
            return IssueKeyCommand(argc, argv, i);
    }
    const Options options = ParseArguments(argc, argv);
    if (options.publish)
        return Publish(options);
    if (!options.migrateFrom.empty())
        return Migrate(options);
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits it
    try {
        Database database(options.location, true);
        Prepare(database, options);
        BureauServer server(database, options.date, options.workers,
                            options.tls.certificate.empty() ? nullptr : &options.tls);
        const int port = server.Bind(options.host, options.port);
        if (port < 0) {
            std::cerr << "kvnt-bureau: cannot listen on " << options.host << ":" << options.port << "\n";
            return 1;
        }
        std::atomic<bool> finished{false};
        std::thread stopper([&] {
            int received = 0;
            sigwait(&signals, &received);
            // Stop() before the server loop has started would be lost: repeat until it ends.
            while (!finished) {
                server.Stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::cout << "listening on " << options.host << ":" << port << std::endl;
        server.Run();
        finished = true;
        pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the signal thread if no signal came
        stopper.join();
    } catch (const std::exception& e) {
        std::cerr << "kvnt-bureau: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
