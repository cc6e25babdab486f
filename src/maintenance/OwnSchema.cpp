/*
 * Runs the real schema steps on an empty in-memory database once per process to learn every schema
 * entry our programs make, then compares an open database's sqlite_master against that set.
 */
#include "maintenance/OwnSchema.h"

#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "invoicing/BatchLedger.h"
#include "invoicing/Journal.h"
#include "upgrader/SchemaSteps.h"
#include "upgrader/SchemaUpgrader.h"

namespace kvnt {
namespace {

std::set<SchemaObject> SchemaOf(LocalStore& store)
{
    // Each entry keeps type, name and owning table, so an index of a known name on another table
    // still counts as different.
    std::set<SchemaObject> objects;
    for (const StoreRow& row : store.Query("SELECT type, name, tbl_name FROM sqlite_master"))
        objects.insert({row.Text("type"), row.Text("name"), row.Text("tbl_name")});
    return objects;
}

// Built the way the programs build it, so that a table or step added to them is known here too.
std::set<SchemaObject> BuildOwnSchema()
{
    LocalStore store;
    store.CreateInMemory();
    ApplyBaseSchema(store);
    const AppConfig noSettings("");
    const SystemClock clock;
    SchemaUpgrader upgrader(store, noSettings, clock, {}, "");
    upgrader.SetAdjustPrintSettings(false);
    const UpgradeOutcome outcome = upgrader.Run({});
    if (!outcome.ok)
        throw StoreError("the schema steps fail on a new database: " + outcome.error);
    // Constructed only for their effect on the store, before its schema is read.
    Journal journal(store);
    BatchLedger ledger(store, "");
    return SchemaOf(store);
}

} // namespace

const std::set<SchemaObject>& OwnSchemaObjects()
{
    // Built on the first call; if building throws, the static stays unbuilt and the next call
    // tries again.
    static const std::set<SchemaObject> own = BuildOwnSchema();
    return own;
}

std::string ForeignSchemaObject(LocalStore& store)
{
    const std::set<SchemaObject>& own = OwnSchemaObjects();
    // The set iterates by kind, then name, then table, so "first" means first in that order: an
    // index comes before a table.
    for (const SchemaObject& object : SchemaOf(store)) {
        if (!own.contains(object))
            return object.kind + " " + object.name;
    }
    return {};
}

} // namespace kvnt
