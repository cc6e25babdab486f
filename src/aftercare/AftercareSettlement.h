#pragma once
#include "aftercare/AftercarePorts.h"
#include "invoicing/Journal.h"

namespace kvnt {

class DataSet;

// Brings the local store in line with what the bureau did with voids and red-letter invoices
// whose outcome the journal does not know yet (no reply, a crash before the local write), and
// with the bureau's status of an invoice a lookup fetched.
class AftercareSettlement {
public:
    explicit AftercareSettlement(AftercarePorts ports) : p_(ports) {}

    // Every unsettled void and red-letter invoice of the taxpayer, asked of the bureau.
    void SettleAll();
    // The invoice the bureau answered a lookup with: the local copy takes its status and reason.
    void Follow(const DataSet& fetchedMain);

private:
    void SettleVoid(const Journal::Entry& entry);
    AftercarePorts p_;
};

} // namespace kvnt
