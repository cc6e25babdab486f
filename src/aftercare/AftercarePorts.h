#pragma once
#include "invoicing/Reconciliation.h"

namespace kvnt {

// Everything the after-care functions reach out to: what the journal's reconciliation needs too.
using AftercarePorts = ReconciliationPorts;

} // namespace kvnt
