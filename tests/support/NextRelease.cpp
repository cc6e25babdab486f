// The release after this one, for the update tests: linked instead of src/release into copies of
// Vemra and KVNTdbm that tell another version and bring the schema one test step further.
#include "foundation/ProgramDir.h"
#include "upgrader/SchemaSteps.h"

namespace kvnt {

std::string VersionText()
{
    return KVNT_NEXT_VERSION;
}

std::vector<SchemaStep> ReleaseSchemaSteps()
{
    return {{KVNT_NEXT_SCHEMA, KVNT_NEXT_SCHEMA, {"CREATE TABLE 升级测试表 (字段1 varchar(10))"}}};
}

} // namespace kvnt
