/*
 * Splits the updateversion reply at "@" into three trimmed fields; any fields after the third are
 * ignored. A prefix field beginning with "■" means that program is not offered.
 */
#include "maintenance/UpdateReply.h"

#include "foundation/Helpers.h"

#include <vector>

namespace kvnt {
namespace {

bool Offered(const std::string& field)
{
    return !field.starts_with("■");
}

} // namespace

bool UpdateReply::ProgramOffered() const
{
    return Offered(programPrefix);
}

bool UpdateReply::UpgraderOffered() const
{
    return Offered(upgraderPrefix);
}

std::optional<UpdateReply> ParseUpdateReply(const std::string& reply)
{
    const std::vector<std::string> field = SplitText(reply, '@');
    if (field.size() < 3)
        return std::nullopt;
    return UpdateReply{Trim(field[0]), Trim(field[1]), Trim(field[2])};
}

} // namespace kvnt
