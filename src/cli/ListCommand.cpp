/*
 * Builds a taxpayer's daily or monthly invoice list from the local database and writes it out.
 * CheckListOptions is meant to run first, because QueryOf and RunList take its rules for granted,
 * such as exactly one period being given. RunList picks the report by --monthly and turns the
 * period into a ListQuery. The report then fills an InvoiceList, which is fetched, given its
 * footers and exported.
 */
#include "cli/ListCommand.h"

#include "foundation/LocalStore.h"
#include "foundation/ProgramDir.h"
#include "reports/DayList.h"
#include "reports/InvoiceList.h"
#include "reports/ListExport.h"
#include "reports/MonthList.h"
#include "values/DateText.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace kvnt::cli {
namespace {

ListQuery QueryOf(const ListOptions& o)
{
    if (!o.day.empty())
        return ListQuery::Day(o.day);
    // With --monthly the query is the month's first day, yyyy-mm giving yyyy-mm-01. Otherwise the
    // range runs from day 01 to day 31 as text, which also covers shorter months.
    if (!o.month.empty())
        return o.monthly ? ListQuery::Day(o.month + "-01") : ListQuery::Range(o.month + "-01", o.month + "-31");
    return ListQuery::Range(o.from, o.to);
}

} // namespace

std::string CheckListOptions(const ListOptions& o)
{
    if (o.user.empty())
        return "list needs --user";
    // Each given period counts as one, and --from and --to together count as one. So --day with
    // --month gives 2 and no period gives 0, and both are refused.
    const int periods = !o.day.empty() + !o.month.empty() + (!o.from.empty() || !o.to.empty());
    if (periods != 1)
        return "list needs one of --day, --month, or --from with --to";
    if (!o.day.empty() && !IsDayText(o.day))
        return "--day takes yyyy-mm-dd";
    if (!o.month.empty() && !IsMonthText(o.month))
        return "--month takes yyyy-mm";
    if ((!o.from.empty() || !o.to.empty()) && (!IsDayText(o.from) || !IsDayText(o.to)))
        return "--from and --to take yyyy-mm-dd";
    // Text comparison orders yyyy-mm-dd correctly. With --day or --month both texts are empty, so
    // this never fires.
    if (o.from > o.to)
        return "【查询日期起】不能大于【查询日期止】！";
    return {};
}

int RunList(const ListOptions& options, const std::string& executablePath)
{
    if (!options.home.empty())
        setenv("KVNT_HOME", options.home.c_str(), 1);
    // --home goes into the environment before the folder is resolved, so the database path is
    // looked up with it set.
    const std::string database = ResolveProgramDir(executablePath) + LocalStore::FileName;
    // Listing never creates a database; a missing one ends with exit status 1.
    if (!std::filesystem::exists(database)) {
        std::cerr << "kvnt: 本地数据库不存在：" << database << std::endl;
        return 1;
    }
    try {
        LocalStore store;
        store.Open(database);
        std::unique_ptr<ListReport> report;
        if (options.monthly)
            report = std::make_unique<MonthList>(store, options.user, options.sub);
        else
            report = std::make_unique<DayList>(store, options.user, options.sub);
        const ListQuery query = QueryOf(options);
        InvoiceList list(report->Columns());
        report->Start(list, query);
        list.FetchAll();
        // Footers are asked for only after every row has been fetched.
        list.footers = report->Footers(list, query);
        // An empty list is reported but still goes on to the outputs below.
        if (!list.IsOpen())
            std::cerr << "kvnt: " << (options.monthly ? "本月没有清单" : "本日没有清单") << std::endl;
        if (!options.xlsx.empty())
            ExportXlsx(list, options.xlsx);
        if (!options.csv.empty())
            ExportCsv(list, options.csv);
        // CSV goes to stdout only when no file was asked for; --xlsx and --csv may both be given
        // and both get written.
        if (options.xlsx.empty() && options.csv.empty())
            WriteCsv(list, std::cout);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace kvnt::cli
