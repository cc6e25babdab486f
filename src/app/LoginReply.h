#pragma once
#include <string>

namespace kvnt {

struct LoginContext;
enum class LoginKind;

// The loadinfo reply of a taxpayer: fields separated by "@", each trimmed. Fields 1 to 8
// for everybody, 9 and 10 for a single user (KeyFlagB then "1"), 9 to 12 for a sub-user.
// False, with the context untouched, when the reply has fewer fields than the kind needs.
bool ApplyTaxpayerReply(const std::string& reply, LoginKind userKind, LoginContext& login);

// A tax officer's loadinfo reply is kept whole as the name; the typed name is the user id.
void ApplyOfficerReply(const std::string& reply, LoginContext& login);

} // namespace kvnt
