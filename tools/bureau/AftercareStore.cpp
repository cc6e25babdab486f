#include "AftercareStore.h"

namespace kvnt::bureau {

void AftercareStore::KeepSignature(const std::string& kpjlLsh, const InvoiceSignature& s)
{
    store_.Db().Exec("INSERT INTO invoice_signatures VALUES (:l, :v, :g)",
                     {{":l", kpjlLsh}, {":v", s.signedText}, {":g", s.signature}});
}

std::optional<InvoiceSignature> AftercareStore::Signature(const std::string& kpjlLsh)
{
    auto rows = store_.Db().Query("SELECT ca_yz, ca_yq FROM invoice_signatures WHERE kpjl_lsh = :l", {{":l", kpjlLsh}});
    if (rows.empty())
        return std::nullopt;
    return InvoiceSignature{rows.front().Text("ca_yz"), rows.front().Text("ca_yq")};
}

void AftercareStore::ReplacePacket(const std::string& kpjlLsh, const std::string& packet)
{
    store_.Db().Exec("UPDATE invoices SET packet = :p WHERE kpjl_lsh = :l", {{":p", SqlBytes{packet}}, {":l", kpjlLsh}});
}

} // namespace kvnt::bureau
