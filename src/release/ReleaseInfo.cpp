// What one release of the programs is: its version text and the schema steps it adds after the
// catalogue of src/upgrader. Kept apart so that a program of another release only relinks.
#include "foundation/ProgramDir.h"
#include "upgrader/SchemaSteps.h"

namespace kvnt {

std::string VersionText()
{
    return KVNT_VERSION;
}

std::vector<SchemaStep> ReleaseSchemaSteps()
{
    return {};
}

} // namespace kvnt
