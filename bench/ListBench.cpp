// The daily and monthly lists of a month holding 100 000 of 1 000 000 invoices: query and model
// fill against bare SQLite stepping the same SQL, and the time to the first rows a window shows;
// the lookup window's local query of that month against the same SQL stepped bare;
// the export of 100 000 rows against bare libxlsxwriter writing the same cells, with the heap it
// takes; the online backup of the whole database against a plain cp of the closed file.
//
// The seed database (InvoiceSeed.h) is made once, a few minutes, and reused by later runs.
#include "InvoiceSeed.h"
#include "RatioReporter.h"
#include "SilentPrompter.h"
#include "aftercare/InvoiceLookup.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "reports/DayList.h"
#include "reports/InvoiceList.h"
#include "reports/ListExport.h"
#include "reports/MonthList.h"
#include "reports/ui/ListModel.h"
#include "server/HttpClient.h"
#include "upgrader/SchemaUpgrader.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvnt::InvoiceList;

constexpr const char* User = "420100000000001";
constexpr const char* Sub = "00000001";
constexpr const char* MonthStart = "2026-03-01";
constexpr const char* MonthEnd = "2026-03-31";
constexpr std::size_t FirstRows = 200;  // what the window shows before it reads the rest

// Opens the seed once and hands out the same connection; it reopens the seed file whenever IsOpen
// reports it closed, as after BM_BackupPlainCp.
kvnt::LocalStore& Store()
{
    static kvnt::LocalStore store;
    if (!store.IsOpen())
        store.Open(bench::SeedFile());
    return store;
}

// The expanded text of the statements a run prepared, to step the very same SQL bare.
std::vector<std::string> capturedSql;

// Trace callback for SQLITE_TRACE_STMT, where the third argument is the statement about to run.
// sqlite3_expanded_sql puts the bound values into the text so it can run on its own, and its
// buffer must go back through sqlite3_free, which also accepts null.
int CaptureSql(unsigned, void*, void* statement, void*)
{
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql)
        capturedSql.emplace_back(sql);
    sqlite3_free(sql);
    return 0;
}

// Traces only for the length of run, so statements from other benchmarks on the shared store are
// not collected. It returns the first statement run and ignores later ones; at(0) throws
// std::out_of_range if run started none.
std::string SqlOf(const std::function<void()>& run)
{
    capturedSql.clear();
    sqlite3_trace_v2(Store().Handle(), SQLITE_TRACE_STMT, CaptureSql, nullptr);
    run();
    sqlite3_trace_v2(Store().Handle(), 0, nullptr, nullptr);
    return capturedSql.at(0);
}

// Start prepares the report's query into list; FetchAll then reads every row, so the timing covers
// the whole list and not a first page.
void ReadList(kvnt::ListReport& report, const kvnt::ListQuery& query, InvoiceList& list)
{
    report.Start(list, query);
    list.FetchAll();
}

// What the window does with a list: the model over it, and the cells of a first screen read.
std::size_t FillModel(const InvoiceList& list)
{
    // Counting the characters of the visible cells forces every shown cell to be formatted and
    // gives DoNotOptimize a result to keep. The min with 40 keeps lists shorter than a screen, or
    // empty, in range.
    kvnt::ListModel model(list, true);
    model.Reload();
    std::size_t chars = 0;
    for (int row = 0; row < std::min(40, model.rowCount()); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            chars += static_cast<std::size_t>(model.index(row, column).data().toString().size());
    }
    return chars;
}

// The report is a factory so each benchmark builds its own report on the shared store.
struct ListCase {
    std::function<std::unique_ptr<kvnt::ListReport>()> report;
    kvnt::ListQuery query;
};

// Both cases cover the seed's March. The seed's month is 1+i/125000, so i from 250000 to 374999
// fall in March (250000/125000 = 2, month 3), and four in five of those belong to User: 100 000
// rows.
const ListCase Daily{[] { return std::make_unique<kvnt::DayList>(Store(), User, Sub); },
                     kvnt::ListQuery::Range(MonthStart, MonthEnd)};
const ListCase Monthly{[] { return std::make_unique<kvnt::MonthList>(Store(), User, Sub); },
                       kvnt::ListQuery::Day("2026-03-15")};

// The report is built once outside the loop, but each iteration gets a new list so rows never pile
// up across iterations; rows keeps the last iteration's count.
void OursList(benchmark::State& state, const ListCase& c)
{
    auto report = c.report();
    std::size_t rows = 0;
    for (auto _ : state) {
        InvoiceList list(report->Columns());
        ReadList(*report, c.query, list);
        benchmark::DoNotOptimize(FillModel(list));
        rows = list.RowCount();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The very same SQL stepped bare, every column's text read.
void StepBare(benchmark::State& state, const std::string& sql)
{
    // A read-only connection of its own, so the bare side never goes through LocalStore or shares
    // its statements.
    sqlite3* db = nullptr;
    sqlite3_open_v2(bench::SeedFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // Prepared anew each iteration, as the report prepares its query on each Start, so both
        // sides pay for preparing.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        std::size_t bytes = 0;
        rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                // Read after sqlite3_column_text, so it gives the byte length of the text form
                // that was just produced.
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            }
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}

void BareList(benchmark::State& state, const ListCase& c)
{
    auto report = c.report();
    // The report is run once, untimed, only to capture its SQL; StepBare then times that text
    // alone.
    StepBare(state, SqlOf([&] {
                 InvoiceList list(report->Columns());
                 report->Start(list, c.query);
                 list.Fetch(1);  // a statement is traced when it starts to run
             }));
}

// From the query to the first rows in the model, as the window shows them.
void FirstRowsOf(benchmark::State& state, const ListCase& c)
{
    // Only FirstRows rows are fetched before the model fills, so this measures the delay to a
    // first screen rather than the full read.
    auto report = c.report();
    for (auto _ : state) {
        InvoiceList list(report->Columns());
        report->Start(list, c.query);
        list.Fetch(FirstRows);
        benchmark::DoNotOptimize(FillModel(list));
    }
}

void BM_DailyList(benchmark::State& s) { OursList(s, Daily); }
void BM_DailyListBare(benchmark::State& s) { BareList(s, Daily); }
void BM_DailyFirstRows(benchmark::State& s) { FirstRowsOf(s, Daily); }
void BM_MonthlyList(benchmark::State& s) { OursList(s, Monthly); }
void BM_MonthlyListBare(benchmark::State& s) { BareList(s, Monthly); }
void BM_MonthlyFirstRows(benchmark::State& s) { FirstRowsOf(s, Monthly); }

// ---- lookup ----

// 发票信息's local query: the general invoices of one month into the grid's dataset.
struct LookupDesk {
    LookupDesk()
    {
        login.NSRLSH = User;
        login.FYHH = Sub;
    }
    kvnt::DataSet Month()
    {
        kvnt::DataSet list;
        lookup.LocalQuery("0000011", MonthStart, MonthEnd, list);
        return list;
    }

    // Members are initialised in declaration order, and ca and lookup take references to the
    // members above them, so moving login, config, clock, log or prompter below them would hand
    // over unbuilt objects.
    kvnt::LoginContext login;
    kvnt::AppConfig config{bench::SeedDir()};
    bench::SeedClock clock;
    kvnt::ErrorLog log{bench::SeedDir(), clock};
    bench::SilentPrompter prompter;
    kvnt::HttpClient& client = kvnt::SharedHttpClient();
    kvnt::CaFunctions ca{login, prompter, config, clock};
    kvnt::InvoiceLookup lookup{{login, config, Store(), prompter, clock, log, client, ca}};
};

void BM_LookupMonth(benchmark::State& state)
{
    LookupDesk desk;
    std::size_t rows = 0;
    for (auto _ : state)
        rows = desk.Month().RowCount();
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_LookupMonthBare(benchmark::State& state)
{
    LookupDesk desk;
    // Month runs once inside SqlOf to capture the lookup's statement; the time goes only to the
    // bare stepping.
    StepBare(state, SqlOf([&] { desk.Month(); }));
}

// ---- export ----

const InvoiceList& ExportRows()
{
    // Filled on the first call with the daily list of March and then kept, so BM_Export and
    // BM_ExportBare write the same 100 000 rows and the fill happens before either timed loop.
    static InvoiceList list(kvnt::DayList(Store(), User, Sub).Columns());
    if (list.RowCount() == 0) {
        kvnt::DayList report(Store(), User, Sub);
        ReadList(report, Daily.query, list);
    }
    return list;
}

std::size_t HeapInUse()
{
    // With glibc, uordblks counts bytes handed out from the malloc arenas and hblkhd bytes in
    // separately mmapped blocks; together they are the heap in use, whatever was freed back.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::string ExportFile()
{
    return (fs::temp_directory_path() / "kvnt-list-bench.xlsx").string();
}

void BM_Export(benchmark::State& state)
{
    const InvoiceList& list = ExportRows();
    std::size_t growth = 0;
    for (auto _ : state) {
        const std::size_t start = HeapInUse();
        kvnt::ExportXlsx(list, ExportFile(), [&](std::size_t, std::size_t) {
            // Growth is the highest rise above the heap at the start, taken at each progress call
            // and kept across iterations. The min stops the unsigned subtraction from wrapping
            // when the heap has shrunk: start 50 MB, now 48 MB gives 48 - 48 = 0.
            growth = std::max(growth, HeapInUse() - std::min(HeapInUse(), start));
            return true;
        });
    }
    state.counters["rows"] = static_cast<double>(list.RowCount());
    state.counters["heap_MB"] = static_cast<double>(growth) / (1 << 20);
}

// The same cells, made beforehand: texts, and amounts as numbers.
struct Cells {
    std::vector<std::vector<std::string>> texts;
    std::vector<double> amounts;
    std::size_t amountColumn;
};

const Cells& PreparedCells()
{
    static Cells cells;
    if (!cells.texts.empty())
        return cells;
    const InvoiceList& list = ExportRows();
    // The amount column is written as a number and every other column as text, matching the
    // export's cells.
    cells.amountColumn = static_cast<std::size_t>(list.ColumnIndex("开票金额"));
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
        std::vector<std::string> line;
        for (std::size_t column = 0; column < list.Columns().size(); ++column)
            line.push_back(list.CellText(row, column));
        cells.texts.push_back(std::move(line));
        // Whole gives an integer that becomes the amount when divided by 100, e.g. 12345 becomes
        // 123.45.
        cells.amounts.push_back(static_cast<double>(list.Whole(row, cells.amountColumn)) / 100);
    }
    return cells;
}

void BM_ExportBare(benchmark::State& state)
{
    const Cells& cells = PreparedCells();
    const InvoiceList& list = ExportRows();
    std::size_t growth = 0;
    for (auto _ : state) {
        const std::size_t start = HeapInUse();
        lxw_workbook_options options{};
        // In constant-memory mode libxlsxwriter writes each finished row out to a temporary file,
        // which keeps the heap flat but requires rows to be written in increasing order: titles in
        // row 0, data from row 1.
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(ExportFile().c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        lxw_format* text = workbook_add_format(book);
        format_set_num_format(text, "@");
        lxw_format* money = workbook_add_format(book);
        format_set_num_format(money, "0.00");
        lxw_format* title = workbook_add_format(book);
        format_set_font_color(title, LXW_COLOR_BLUE);
        for (std::size_t column = 0; column < list.Columns().size(); ++column)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column), list.Columns()[column].field.c_str(), title);
        for (std::size_t row = 0; row < cells.texts.size(); ++row) {
            const auto at = static_cast<lxw_row_t>(row + 1);
            for (std::size_t column = 0; column < cells.texts[row].size(); ++column) {
                if (column == cells.amountColumn)
                    worksheet_write_number(sheet, at, static_cast<lxw_col_t>(column), cells.amounts[row], money);
                else
                    worksheet_write_string(sheet, at, static_cast<lxw_col_t>(column), cells.texts[row][column].c_str(),
                                           text);
            }
            // The heap is sampled every 512 rows (rows 0, 512, 1024, …) instead of per cell, to
            // keep the sampling cost small.
            if (row % 512 == 0)
                growth = std::max(growth, HeapInUse() - std::min(HeapInUse(), start));
        }
        workbook_close(book);
    }
    state.counters["rows"] = static_cast<double>(cells.texts.size());
    state.counters["heap_MB"] = static_cast<double>(growth) / (1 << 20);
}

// ---- backup ----

std::string BackupFile()
{
    return (fs::temp_directory_path() / "kvnt-list-bench.Bak").string();
}

void BM_Backup(benchmark::State& state)
{
    // An online backup of the open connection, which stays usable throughout.
    for (auto _ : state)
        Store().BackupTo(BackupFile());
    state.counters["MB"] = static_cast<double>(fs::file_size(bench::SeedFile())) / (1 << 20);
}

void BM_BackupPlainCp(benchmark::State& state)
{
    // After this the shared store is closed; only a later Store() call reopens it.
    Store().Close();  // the file as cp finds it: closed
    const std::string command = "cp '" + bench::SeedFile() + "' '" + BackupFile() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
    }
}

// Benchmarks run in this registration order, which keeps BM_BackupPlainCp, the one that closes the
// store, last.
BENCHMARK(BM_DailyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyListBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyFirstRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlyListBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlyFirstRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupMonthBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupPlainCp)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The seed must exist before any benchmark opens Store().
    bench::MakeSeed();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    // Each ratio divides the first benchmark's time by the second's; a value of 1.0 means the
    // program's path costs no more than the bare one.
    reporter.PrintRatio("daily list query + model fill / bare SQLite", "BM_DailyList", "BM_DailyListBare",
                        "target at most 1.3");
    reporter.PrintRatio("monthly list query + model fill / bare SQLite", "BM_MonthlyList", "BM_MonthlyListBare",
                        "target at most 1.3");
    std::printf("first rows shown: daily %.1f ms, monthly %.1f ms (target under 100 ms)\n",
                reporter.times["BM_DailyFirstRows"].first, reporter.times["BM_MonthlyFirstRows"].first);
    reporter.PrintRatio("lookup window's local query of a month / bare SQLite", "BM_LookupMonth",
                        "BM_LookupMonthBare", "target at most 1.2");
    reporter.PrintRatio("export of the month's rows / bare libxlsxwriter", "BM_Export", "BM_ExportBare",
                        "target at most 1.3");
    reporter.PrintRatio("backup / plain cp of the closed file", "BM_Backup", "BM_BackupPlainCp", "reported");
    // The error_code overloads leave a missing file unreported instead of throwing.
    std::error_code ec;
    fs::remove(ExportFile(), ec);
    fs::remove(BackupFile(), ec);
    benchmark::Shutdown();
    return 0;
}
