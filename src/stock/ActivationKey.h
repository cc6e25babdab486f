#pragma once

namespace kvnt {

class DataSet;

// The tax key's part of switching invoicing on and off, for a key login: every step opens the key
// anew and reports its own failure. The activation calls them in this order: EnsureReady, then
// (switching on) WriteApproval, ClearStock, WriteStock and SetActivated(true), or (switching off)
// SetActivated(false).
class ActivationKey {
public:
    virtual ~ActivationKey() = default;
    // ensureReady: the key is inserted, opened and the login password verified.
    virtual bool EnsureReady() = 0;
    // WriteApprovalToKey: the approval of the limits the key may issue, encrypted for the key by the bureau.
    virtual bool WriteApproval() = 0;
    // clearAllFp: the key's stock emptied.
    virtual bool ClearStock() = 0;
    // setUkeyJc / setSingleUkeyJc: every range of an approved kind written into the key.
    virtual bool WriteStock(const DataSet& stock) = 0;
    // setValue("6", "1" or "0"): the key's activation item.
    virtual bool SetActivated(bool on) = 0;
};

} // namespace kvnt
