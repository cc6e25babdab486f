/*
 * Groups industry entries by code, keeping codes in order of first appearance and each code's
 * details in input order, then hands the records to WriteIndustryList.
 */
#include "IndustryText.h"

#include "taxkey/KeyTexts.h"

#include <algorithm>

namespace kvnt::bureau {

std::string IndustryListText(const std::vector<Industry>& industries)
{
    std::vector<KeyIndustry> records;
    for (const Industry& i : industries) {
        // A linear search, so a repeated code joins its earlier record.
        auto it = std::find_if(records.begin(), records.end(), [&](const KeyIndustry& r) { return r.code == i.code; });
        if (it == records.end())
            records.push_back({i.code, {i.detail}});
        else
            it->details.push_back(i.detail);
    }
    return WriteIndustryList(records);
}

} // namespace kvnt::bureau
