#pragma once
#include <compare>
#include <set>
#include <string>

namespace kvnt {

class LocalStore;

// One entry of a database's schema: its kind ("table", "index", "view" or "trigger"), its name
// and the table it belongs to.
struct SchemaObject {
    std::string kind;
    std::string name;
    std::string table;
    auto operator<=>(const SchemaObject&) const = default;
};

// What our programs put into the local database: the base schema, every schema step of this
// release, and the tables the programs add on first use. An older database of ours holds part of
// it; a file holding anything else (a trigger, a view, a table or index of another name) was made
// by something else, and its extras would act on the data once it is ours.
const std::set<SchemaObject>& OwnSchemaObjects();

// The first object of the open database that our programs never make, as "kind name";
// "" when there is none.
std::string ForeignSchemaObject(LocalStore& store);

} // namespace kvnt
