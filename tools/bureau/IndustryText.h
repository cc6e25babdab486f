#pragma once
#include "BureauStore.h"

#include <string>
#include <vector>

namespace kvnt::bureau {

// A taxpayer's industries in the grammar of the limits' XHHYDM and the key's item "1": records
// separated by "C", each an industry code, "A", then its detail codes separated by "B".
std::string IndustryListText(const std::vector<Industry>& industries);

} // namespace kvnt::bureau
