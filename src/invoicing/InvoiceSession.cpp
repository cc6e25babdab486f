/*
 * Forwards each stock and limit query of the hall's session to the free function of the same name.
 * It passes the dataset that holds the matching state: the stock ranges for looking up, stepping
 * and consuming NOs, the per-kind limits for loading and reducing limits, and the key's offline
 * limits for offline issuing.
 */
#include "invoicing/InvoiceSession.h"

namespace kvnt {

std::string InvoiceSession::FirstNumber(const std::string& kind, Prompter& prompter) const
{
    return kvnt::FirstNumber(ClientDSNSRJC, kind, prompter);
}

std::string InvoiceSession::NextNumber(const std::string& kind, const std::string& code,
                                       const std::string& currentNumber, Prompter& prompter) const
{
    return kvnt::NextNumber(ClientDSNSRJC, kind, code, currentNumber, prompter);
}

bool InvoiceSession::NumberInStock(const std::string& kind, const std::string& code, const std::string& number) const
{
    return kvnt::NumberInStock(ClientDSNSRJC, kind, code, number);
}

void InvoiceSession::ConsumeNumber(const std::string& kind, const std::string& code, const std::string& number)
{
    kvnt::ConsumeNumber(ClientDSNSRJC, kind, code, number);
}

void InvoiceSession::LoadKindLimits(KindLimitState& state, const std::string& kind) const
{
    kvnt::LoadKindLimits(state, ClientDSNSRXKJE, kind);
}

void InvoiceSession::ReduceRemainingLimit(KindLimitState& state, const std::string& kind, Fen amount)
{
    kvnt::ReduceRemainingLimit(state, ClientDSNSRXKJE, kind, amount);
}

void InvoiceSession::LoadOfflineKindLimits(OfflineKindLimits& state, const std::string& kind) const
{
    kvnt::LoadOfflineKindLimits(state, ClientlxNsrHdxx, kind);
}

} // namespace kvnt
