#pragma once
#include <map>
#include <string>

namespace kvnt {

class LocalStore;

// What became of the invoices of batch files (table 批量开票记录 in MIRDO_data.db), keyed by the
// file's digest and the invoice's ID, so that a batch run again on the same file issues only
// what is not issued yet. Before an invoice is sent its NO. is recorded: a run that ends
// unexpectedly leaves the NO. to look the invoice up by. The digest of an invoice's content is
// kept too: an edited copy of a file holds the invoices issued from the first one unchanged.
class BatchLedger {
public:
    static constexpr const char* Table = "批量开票记录";
    enum class State { Trying = 1, Issued = 2, Refused = 3 };

    struct Entry {
        State state = State::Trying;
        std::string content;             // BatchInvoice::content
        std::string kind, code, number;  // the NO. tried last
        std::string kpjlLsh;             // Issued: the stored invoice
        std::string reason;              // Refused: why
    };

    // Creates the table when the database has none yet; reads the file's entries.
    BatchLedger(LocalStore& store, std::string digest);

    const Entry* Find(const std::string& id) const;
    // The record serial of the invoice with this ID and content issued from another file; "" for none.
    std::string IssuedFromAnotherFile(const std::string& id, const std::string& content);
    // Each commits at once.
    void Trying(const std::string& id, const std::string& content, const std::string& kind, const std::string& code,
                const std::string& number, const std::string& time);
    void Issued(const std::string& id, const std::string& content, const std::string& kpjlLsh,
                const std::string& time);
    void Refused(const std::string& id, const std::string& reason, const std::string& time);

private:
    void Write(const std::string& id, const Entry& entry, const std::string& time);

    LocalStore& store_;
    std::string digest_;
    std::map<std::string, Entry> entries_;
};

} // namespace kvnt
