#pragma once
#include <string>
#include <vector>

namespace kvnt {

class LocalStore;

// An entry of the general page's industry lists: key (行业代码) and shown name (行业名称).
struct Industry {
    std::string key;
    std::string name;
};

// The selectable industries (行业代码表, 选用标记 '1').
std::vector<Industry> Industries(LocalStore& store);
// The valid detailed industries of an industry (行业明细表, 行业标记 = the industry key).
std::vector<Industry> DetailedIndustries(LocalStore& store, const std::string& industryKey);

} // namespace kvnt
