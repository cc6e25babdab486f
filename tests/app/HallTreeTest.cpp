// The hall's function tree from a freshly created database, for each mode and user kind.
#include "TestSupport.h"
#include "app/HallTree.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;  // caption, codes

// Reduces a tree to each group's caption with its children's codes, in order, so that a whole
// expected tree compares in one EXPECT_EQ and a mismatch prints both lists in full.
Shape ShapeOf(const std::vector<HallGroup>& tree)
{
    Shape shape;
    for (const HallGroup& group : tree) {
        std::vector<std::string> codes;
        for (const HallNode& node : group.children)
            codes.push_back(node.code);
        shape.emplace_back(group.caption, codes);
    }
    return shape;
}

class HallTreeTest : public testing::Test {
protected:
    HallTreeTest()
    {
        // Builds the database the way a first start does, in the temporary home; the lambda
        // answers every string it is given with an empty string.
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        // Opened only after creation, so each test reads exactly the rows the fresh database
        // holds, plus whatever the test inserts itself.
        store.Open(home.File(LocalStore::FileName));
    }

    // Sets only the user kind and the mode; every other field keeps its default, so the tree can
    // depend on nothing else.
    LoginContext Login(LoginKind userKind, WorkMode mode) const
    {
        LoginContext login;
        login.UserKind = userKind;
        login.Mode = mode;
        return login;
    }

    test::TempHome home;
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    LocalStore store;
};

struct TreeCase {
    const char* name;
    LoginKind userKind;
    WorkMode mode;
    Shape expected;
};

TEST_F(HallTreeTest, ShowsTheFunctionsOfTheModeAndUserKind)
{
    // Online maintenance lists six functions; offline keeps only WH002, WH005 and WH006, and
    // invoice handling shows CX002 instead of CX001.
    const Shape online{{"发票开票", {"KP001"}},
                       {"发票处理", {"CX001"}},
                       {"清单查询", {"QD001", "QD002"}},
                       {"系统维护", {"WH001", "WH002", "WH003", "WH004", "WH005", "WH006"}}};
    const Shape offline{{"发票开票", {"KP001"}},
                        {"发票处理", {"CX002"}},
                        {"清单查询", {"QD001", "QD002"}},
                        {"系统维护", {"WH002", "WH005", "WH006"}}};
    // A tax officer gets two groups of their own, whatever the mode.
    const Shape officer{{"网络验码", {OfficerScanCode}}, {"CA验签", {OfficerSignCode}}};
    const std::vector<TreeCase> cases{
        {"single user online", LoginKind::Single, WorkMode::Online, online},
        {"sub-user online", LoginKind::SubUser, WorkMode::Online, online},
        {"single user offline", LoginKind::Single, WorkMode::Offline, offline},
        {"sub-user offline", LoginKind::SubUser, WorkMode::Offline, offline},
        {"tax officer", LoginKind::TaxOfficer, WorkMode::Online, officer},
    };
    // The case name is streamed into the failure so that a mismatch says which kind and mode
    // broke.
    for (const TreeCase& c : cases)
        EXPECT_EQ(ShapeOf(BuildHallTree(store, Login(c.userKind, c.mode))), c.expected) << c.name;
}

TEST_F(HallTreeTest, NodesCarryCaptionCodeAndGroupOfTheirRow)
{
    // Group "CX" in offline mode holds exactly one row, and the node takes its caption, code and
    // group straight from that row.
    const std::vector<HallNode> nodes = AutoLoadTreeView(store, "CX", WorkMode::Offline);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].caption, "发票上传");
    EXPECT_EQ(nodes[0].code, "CX002");
    EXPECT_EQ(nodes[0].group, "CX");
}

TEST_F(HallTreeTest, HiddenRowsAndRowsOfTheOtherModeStayOut)
{
    // Going by the expectations below: N5 '0' keeps WH099 out of both modes even though its N6 is
    // '3'; N6 '2' shows WH098 only offline; N6 '3' shows WH097 in both modes.
    store.Exec("INSERT INTO 表名表(N1,N2,N3,N4,N5,N6) VALUES('隐藏功能','WH099',' ','WH','0','3')");
    store.Exec("INSERT INTO 表名表(N1,N2,N3,N4,N5,N6) VALUES('离线功能','WH098',' ','WH','1','2')");
    store.Exec("INSERT INTO 表名表(N1,N2,N3,N4,N5,N6) VALUES('两者皆可','WH097',' ','WH','1','3')");
    // Collects only the codes of group "WH" for one mode, keeping the order in which the nodes
    // come back.
    auto codes = [&](WorkMode mode) {
        std::vector<std::string> out;
        for (const HallNode& node : AutoLoadTreeView(store, "WH", mode))
            out.push_back(node.code);
        return out;
    };
    // The inserted rows come after the created ones in insertion order, not code order: offline,
    // WH098 precedes WH097.
    EXPECT_EQ(codes(WorkMode::Online), (std::vector<std::string>{"WH001", "WH002", "WH003", "WH004", "WH005", "WH006", "WH097"}));
    EXPECT_EQ(codes(WorkMode::Offline), (std::vector<std::string>{"WH002", "WH005", "WH006", "WH098", "WH097"}));
}

} // namespace
} // namespace kvnt
