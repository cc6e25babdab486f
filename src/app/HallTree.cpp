/*
 * Builds the hall's tree. A tax officer gets two fixed groups from code. A taxpayer gets four
 * groups, each loaded from 表名表 with N5 '1' and with the rows of the other mode left out.
 */
#include "app/HallTree.h"

#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"

namespace kvnt {

std::vector<HallNode> AutoLoadTreeView(LocalStore& store, const std::string& group, WorkMode mode)
{
    // Online leaves out the offline-only rows ("2"), offline the online-only rows ("1").
    const std::string excluded = mode == WorkMode::Offline ? "1" : "2";
    std::vector<HallNode> nodes;
    // For example, offline binds ":A" to "1", so rows with N6 "2" and "3" remain. A StoreError
    // from any group leaves BuildHallTree unhandled.
    for (const StoreRow& row : store.Query("select N1,N2,N3,N4 from 表名表 where N4=:id and N5='1' and N6<>:A "
                                           "order by rowid",
                                           {{":id", group}, {":A", excluded}}))
        nodes.push_back({row.Text("N1"), row.Text("N2"), row.Text("N4")});
    return nodes;
}

std::vector<HallGroup> BuildHallTree(LocalStore& store, const LoginContext& login)
{
    if (login.UserKind == LoginKind::TaxOfficer)
        return {{"网络验码", {{"发票验码", OfficerScanCode, ""}}}, {"CA验签", {{"发票验签", OfficerSignCode, ""}}}};
    std::vector<HallGroup> tree;
    for (const auto& [caption, group] : {std::pair{"发票开票", "KP"}, std::pair{"发票处理", "CX"},
                                         std::pair{"清单查询", "QD"}, std::pair{"系统维护", "WH"}})
        tree.push_back({caption, AutoLoadTreeView(store, group, login.Mode)});
    return tree;
}

} // namespace kvnt
