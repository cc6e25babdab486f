/*
 * Feeds any bytes as a login reply to the taxpayer reader, once for each login kind, and then to
 * the officer reader, which need only not crash.
 */
#include "app/LoginReply.h"
#include "foundation/LoginContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    for (const kvnt::LoginKind kind : {kvnt::LoginKind::Single, kvnt::LoginKind::SubUser}) {
        kvnt::LoginContext login;
        // A marker, so that any change by a refused reply shows.
        login.NSRLSH = "before";
        // A refused reply must leave the record as it was.
        if (!kvnt::ApplyTaxpayerReply(reply, kind, login) && login.NSRLSH != "before")
            __builtin_trap();
    }
    kvnt::LoginContext officer;
    kvnt::ApplyOfficerReply(reply, officer);
    return 0;
}
