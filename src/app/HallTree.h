#pragma once
#include <string>
#include <vector>

namespace kvnt {

class LocalStore;
struct LoginContext;
enum class WorkMode;

// One function of the hall's tree: the code says which window it opens.
struct HallNode {
    std::string caption;  // N1
    std::string code;     // N2
    std::string group;    // N4
};

// A top-level node and its functions.
struct HallGroup {
    std::string caption;
    std::vector<HallNode> children;
};

// Function codes of the tax officer's tree; they live in code, not in 表名表.
inline constexpr const char* OfficerScanCode = "YMJZ001";
inline constexpr const char* OfficerSignCode = "CAYQ001";

// The shown functions of a group (N4) for the mode, in table order: rows with N6 "1" are
// online only, "2" offline only, "3" in both modes. Throws StoreError when the query fails.
std::vector<HallNode> AutoLoadTreeView(LocalStore& store, const std::string& group, WorkMode mode);

// The whole tree for the logged-in user: a taxpayer's four groups from 表名表, or the tax
// officer's two verification groups.
std::vector<HallGroup> BuildHallTree(LocalStore& store, const LoginContext& login);

} // namespace kvnt
