#pragma once
#include <optional>
#include <string>

namespace kvnt {

// The updateversion reply: "@"-separated download prefixes of the new program and of the
// upgrade program (a text beginning with "■" when there is none) and the bulletin mark.
struct UpdateReply {
    std::string programPrefix;
    std::string upgraderPrefix;
    std::string bulletinMark;

    bool ProgramOffered() const;
    bool UpgraderOffered() const;
};

// None when the reply has fewer than three fields. Fields are trimmed: a line end after
// the mark must not travel into a download address or the configuration.
std::optional<UpdateReply> ParseUpdateReply(const std::string& reply);

} // namespace kvnt
