/*
 * Reports whether any non-loopback interface is up, running and has an IPv4 or IPv6 address, and
 * keeps the last answer as "1" or "0".
 */
#include "server/NetworkProbe.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace kvnt {
namespace {

bool ConnectedInterface()
{
    ifaddrs* list = nullptr;
    // A failed interface query counts as no connection.
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* item = list; item && !found; item = item->ifa_next) {
        const unsigned flags = item->ifa_flags;
        const bool hasAddress =
            item->ifa_addr && (item->ifa_addr->sa_family == AF_INET || item->ifa_addr->sa_family == AF_INET6);
        found = hasAddress && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

} // namespace

bool NetworkProbe::Check()
{
    const bool connected = ConnectedInterface();
    // Before the first Check, State() stays empty.
    state_ = connected ? "1" : "0";
    return connected;
}

} // namespace kvnt
