#pragma once
#include "BureauStore.h"

#include <optional>
#include <string>

namespace kvnt::bureau {

// Who sent a request, once the password (and for a full request the certificate) was checked.
struct Caller {
    std::string userType;            // as sent: "0".."4"
    std::optional<Taxpayer> taxpayer;  // empty for a tax officer
    std::optional<UserAccount> user;
    std::optional<Officer> officer;

    bool IsOfficer() const { return officer.has_value(); }
    bool IsSubUserLogin() const { return userType == "1" || userType == "3"; }
};

} // namespace kvnt::bureau
