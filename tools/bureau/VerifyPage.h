#pragma once
#include "Database.h"

#include <httplib.h>

#include <functional>
#include <string>

namespace kvnt::bureau {

// "/verify": the page on which anyone who holds a paper invoice asks the bureau whether it is
// real, with the invoice code and number printed on it, its date and its total (a form sent by
// GET or POST; no script). The answer names the invoice's state, the taxpayer who issued it, its
// date and its total, and nothing of the payer; an invoice is found only when all four agree, so
// that the page tells nothing about a number alone. Every attempt is counted per address
// (RateLimiter) that `clientAddress` names, the load balancer's client behind it; too many give a
// refusal with status 429.
using ClientAddressOf = std::function<std::string(const httplib::Request&)>;
void RegisterVerifyPage(httplib::Server& http, Database& database, ClientAddressOf clientAddress);

} // namespace kvnt::bureau
