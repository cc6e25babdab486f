#pragma once
#include "invoicing/InvoiceDraft.h"

namespace kvnt {

class InvoiceSession;
class LocalStore;
class Prompter;

// What the issuing page fills in by itself for a draft that comes from outside (a JSON draft, a
// batch row): the first free NO. when neither part is given, the detailed industry's name, and a
// real-estate line amount of area times price.
void CompleteDraft(InvoiceDraft& draft, const InvoiceSession& session, LocalStore& store, Prompter& prompter);

} // namespace kvnt
