#pragma once
#include "foundation/DataSet.h"
#include "invoicing/Stock.h"

#include <string>

namespace kvnt {

class Prompter;

// The in-memory stock and limits of the hall, shared by every window it opens for as long as
// the hall lives. A new download replaces them; issuing changes them in memory only.
class InvoiceSession {
public:
    DataSet ClientDSNSRJC;    // stock ranges
    DataSet ClientDSNSRXKJE;  // limits per kind
    DataSet ClientlxNsrHdxx;  // offline limits from the key

    std::string FirstNumber(const std::string& kind, Prompter& prompter) const;
    std::string NextNumber(const std::string& kind, const std::string& code, const std::string& currentNumber,
                           Prompter& prompter) const;
    bool NumberInStock(const std::string& kind, const std::string& code, const std::string& number) const;
    void ConsumeNumber(const std::string& kind, const std::string& code, const std::string& number);
    void LoadKindLimits(KindLimitState& state, const std::string& kind) const;
    void ReduceRemainingLimit(KindLimitState& state, const std::string& kind, Fen amount);
    void LoadOfflineKindLimits(OfflineKindLimits& state, const std::string& kind) const;
};

} // namespace kvnt
