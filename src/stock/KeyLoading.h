#pragma once
#include "stock/ActivationKey.h"

#include <string>

namespace kvnt {

class DataSet;
class ErrorLog;
class SubUserLink;
class TaxKey;

// What a key login's activation loads the key from: the program's tax key, the hall's limits
// (ClientDSNSRXKJE) and the approval the hall read from the key (ClientlxNsrHdxx).
struct KeySource {
    TaxKey& key;
    const DataSet& limits;
    const DataSet& approval;
};

// The activation's key steps over the program's tax key. Approval and stock reach the key only
// as text the bureau encrypted for it: the key formats the input, the bureau encrypts it for the
// key's identifier and a fresh random of the key, and the key takes the answer unchanged. Every
// step reports its own failure (the key's messages, the bureau's refusal).
class KeyLoading final : public ActivationKey {
public:
    // `logTag`: the window's caption + "窗体", for an exception while the stock is written.
    KeyLoading(const KeySource& source, SubUserLink& link, const ErrorLog& log, std::string logTag);

    bool EnsureReady() override;
    // WriteApprovalToKey: the approval input, formatted (type "1"), encrypted, setHdxx.
    bool WriteApproval() override;
    bool ClearStock() override;
    // setUkeyJc: per row of a kind the key is approved for, the stock input formatted (type "0"),
    // encrypted and written with fpfs; other rows are skipped. Stops at the first failure.
    bool WriteStock(const DataSet& stock) override;
    bool SetActivated(bool on) override;

private:
    // EncryptForKey: the formatted text encrypted for the key; "" after any failure.
    std::string EncryptForKey(const std::string& formatted);
    // Formatted, encrypted and taken by the key through `write` (setHdxx or fpfs).
    bool Load(const std::string& input, const char* type, bool (TaxKey::*write)(const std::string&));
    bool Approved(const std::string& kind) const;

    KeySource source_;
    SubUserLink& link_;
    const ErrorLog& log_;
    std::string logTag_;
};

// The approval input: per row of `limits` whose kind has a row in `approval`, in the order of the
// limits, XKZS, DZZDJE and XKJE_LX of the approval row and KKJE of the limits row, amounts in fen.
// Throws std::invalid_argument when a value is no number.
std::string ApprovalInput(const DataSet& limits, const DataSet& approval);

} // namespace kvnt
