#pragma once
#include "invoicing/InvoiceDraft.h"

#include <functional>
#include <string>

namespace kvnt {

class LocalStore;

// What the issuing page fills in by itself for a draft that comes from outside (a JSON draft, a
// batch row): the NO. when neither part is given (firstNumber: the 20 characters of code and
// number, from the stock online or the key's offline), the detailed industry's name, and a
// real-estate line amount of area times price.
void CompleteDraft(InvoiceDraft& draft, LocalStore& store, const std::function<std::string()>& firstNumber);

// A draft that names a customer of the catalogue (KH_DM) in place of its payer gets the
// customer's payer name and id. What stands in the way (an unknown code, a payer given as well),
// or "" (also for a draft without a code).
std::string ApplyCustomerCode(InvoiceDraft& draft, LocalStore& store);

} // namespace kvnt
