/*
 * Reads the industry lists from the two local tables and turns each row into a key and name pair.
 */
#include "invoicing/IndustryList.h"

#include "foundation/LocalStore.h"

namespace kvnt {

namespace {

// Both tables are read through the columns 行业代码 and 行业名称, and rows keep the order the query
// returns them in.
std::vector<Industry> Entries(const std::vector<StoreRow>& rows)
{
    std::vector<Industry> entries;
    for (const StoreRow& row : rows)
        entries.push_back({row.Text("行业代码"), row.Text("行业名称")});
    return entries;
}

} // namespace

std::vector<Industry> Industries(LocalStore& store)
{
    return Entries(store.Query("SELECT * FROM 行业代码表 WHERE 选用标记='1'"));
}

std::vector<Industry> DetailedIndustries(LocalStore& store, const std::string& industryKey)
{
    // The industry key is bound as a parameter; only rows whose 有效标记 is '1' are returned.
    return Entries(
        store.Query("SELECT * FROM 行业明细表 WHERE 行业标记=:A AND 有效标记='1'", {{":A", industryKey}}));
}

} // namespace kvnt
