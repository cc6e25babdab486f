/*
 * Decides where test bureaus keep their state. With KVNT_TEST_POSTGRES unset or empty, state lives
 * in SQLite files in each state folder; when it names a cluster's socket folder, each state folder
 * gets its own PostgreSQL database there. The database name is derived from the folder path, so
 * every process agrees on it, and BureauStateUrl creates the database on first use. The argument
 * builders and BureauStateQuery all go through that URL.
 */
#include "BureauState.h"

#include "Database.h"
#include "PostgresConnection.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kvnt::test {
namespace {

std::string ClusterDir()
{
    const char* dir = std::getenv("KVNT_TEST_POSTGRES");
    return dir ? dir : "";
}

std::string UrlOf(const std::string& database)
{
    // The cluster's socket folder goes in as the host, and every connection uses the user kvnt.
    return "postgresql:///" + database + "?host=" + ClusterDir() + "&user=kvnt";
}

// The same name for the same folder in every process, made of letters and digits only.
std::string DatabaseName(const std::string& stateDir)
{
    std::uint64_t hash = 14695981039346656037ull;
    // Each byte is folded in by XOR and then a multiply; unsigned overflow wraps, so the same path
    // always gives the same value.
    for (unsigned char c : stateDir)
        hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    // "state_" plus 16 zero-padded hex digits is 22 characters, which fits the 32-byte buffer.
    std::snprintf(name, sizeof name, "state_%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::string QuoteWord(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

bool BureauOnPostgres()
{
    return !ClusterDir().empty();
}

std::string BureauStateUrl(const std::string& stateDir)
{
    if (!BureauOnPostgres())
        return {};
    // The static mutex makes the existence check and the creation one step, but only for threads
    // within this process.
    static std::mutex creating;
    const std::lock_guard lock(creating);
    const std::string name = DatabaseName(stateDir);
    bureau::PostgresConnection cluster(UrlOf("postgres"));
    if (cluster.Query("SELECT 1 FROM pg_database WHERE datname = :n", {{":n", name}}).empty())
        cluster.ExecScript("CREATE DATABASE " + name);
    return UrlOf(name);
}

std::vector<std::string> BureauStateArgs(const std::string& stateDir)
{
    if (!BureauOnPostgres())
        return {"--state", stateDir};
    return {"--db", BureauStateUrl(stateDir), "--state", stateDir};
}

std::string BureauStateCommandArgs(const std::string& stateDir)
{
    std::string out;
    for (const std::string& arg : BureauStateArgs(stateDir))
        out += (out.empty() ? "" : " ") + QuoteWord(arg);
    return out;
}

std::vector<StoreRow> BureauStateQuery(const std::string& stateDir, const std::string& sql)
{
    // Under SQLite, BureauStateUrl returns "", so the database is reached through the state folder
    // alone.
    bureau::Database database({BureauStateUrl(stateDir), stateDir}, false);
    return database.Borrow()->Query(sql);
}

} // namespace kvnt::test
