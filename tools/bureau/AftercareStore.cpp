/*
 * Reads and writes after-care rows through the wrapped BureauStore: signatures keyed by an
 * invoice's kpjl_lsh, lookups across every taxpayer's invoices that hand off to the store's
 * per-taxpayer search, and in-place replacement of an invoice's stored packet.
 */
#include "AftercareStore.h"

namespace kvnt::bureau {

void AftercareStore::KeepSignature(const std::string& kpjlLsh, const InvoiceSignature& s)
{
    // kpjl_lsh is the primary key of invoice_signatures, so a second signature for the same
    // invoice conflicts instead of adding a row.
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

std::optional<IssuedInvoice> AftercareStore::FindAnyInvoice(const std::string& kind, const std::string& code,
                                                            const std::string& number, bool machine)
{
    // Only the owner is read here; the first row's nsrlsh then scopes the ordinary per-taxpayer
    // lookup, which builds the full record.
    auto rows = store_.Db().Query("SELECT nsrlsh FROM invoices WHERE fpzl_dm = :k AND " +
                                      std::string(machine ? "jd_fp_dm = :c AND jd_fp_hm = :h"
                                                          : "ys_fp_dm = :c AND ys_fp_hm = :h"),
                                  {{":k", kind}, {":c", code}, {":h", number}});
    if (rows.empty())
        return std::nullopt;
    return store_.FindInvoice(rows.front().Text("nsrlsh"), kind, code, number, machine);
}

void AftercareStore::ReplacePacket(const std::string& kpjlLsh, const std::string& packet)
{
    // The packet is bound as bytes to match the packet column; an unknown kpjlLsh updates no row.
    store_.Db().Exec("UPDATE invoices SET packet = :p WHERE kpjl_lsh = :l", {{":p", SqlBytes{packet}}, {":l", kpjlLsh}});
}

} // namespace kvnt::bureau
