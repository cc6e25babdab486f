#pragma once
#include "BureauStore.h"

#include <optional>
#include <string>

namespace kvnt::bureau {

// The signed data of an invoice as it arrived in its ca block.
struct InvoiceSignature {
    std::string signedText;  // CA_YZ
    std::string signature;   // CA_YQ
};

// What after-care keeps beside the issued invoices: their signatures, and the stored reply of an
// invoice rewritten when its status changes (the reply packet stays the invoice's one record).
class AftercareStore {
public:
    explicit AftercareStore(BureauStore& store) : store_(store) {}

    void KeepSignature(const std::string& kpjlLsh, const InvoiceSignature& signature);
    std::optional<InvoiceSignature> Signature(const std::string& kpjlLsh);

    // By machine-printed (machine = true) or printed code and number, among every taxpayer's
    // invoices: what a tax officer may look up.
    std::optional<IssuedInvoice> FindAnyInvoice(const std::string& kind, const std::string& code,
                                                const std::string& number, bool machine);
    void ReplacePacket(const std::string& kpjlLsh, const std::string& packet);

private:
    BureauStore& store_;
};

} // namespace kvnt::bureau
