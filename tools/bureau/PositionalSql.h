#pragma once
#include <string>
#include <vector>

namespace kvnt::bureau {

// A statement with named parameters (":name") rewritten for PostgreSQL's numbered ones ("$1"):
// the same name gets the same number; quoted texts and names and "::" casts stay as they are.
struct PositionalSql {
    std::string sql;
    std::vector<std::string> names;  // names[i] is parameter $i+1, with its ":"
};

PositionalSql ToPositional(const std::string& sql);

} // namespace kvnt::bureau
