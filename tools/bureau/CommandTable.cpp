#include "CommandTable.h"

namespace kvnt::bureau {

// Null for an unknown name; otherwise a pointer to the entry inside the table.
const CommandEntry* CommandTable::Find(const std::string& name) const
{
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace kvnt::bureau
