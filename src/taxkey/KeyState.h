#pragma once
#include "taxkey/KeyFile.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kvnt {

// The key that the lines of a key file describe, built line by line, with what the calls look up
// kept at hand so that none of them walks the records. The lines (KeyLog.h):
//   uid, secret, terms, nsr     the key's identity; in the first group only
//   password, clock, random     a value set (each once in the first group)
//   item, picture, approval     a value set by name or kind (each once in the first group)
//   stock, nostock              a range added to the stock; the stock emptied
//   issued, take                a range of numbers issued offline; one number out of the stock,
//                               into the issued numbers
//   offline, uploaded           a record issued offline; that record uploaded
//   online                      a record of an invoice issued online
// A line whose values do not hold throws KeyFileError.
class KeyState {
public:
    // The lines of a first group that holds `key` as it is.
    static std::vector<KeyLine> LinesOf(const KeyFileContents& key);
    static KeyLine Password(const std::string& hash);
    static KeyLine Random(const std::string& random);
    static KeyLine Item(const std::string& name, const std::string& value);
    static KeyLine Approval(const KeyApproval& approval);
    static KeyLine Stock(const KeyStockRange& range);
    static KeyLine NoStock();
    static KeyLine Take(const std::string& kind, const std::string& code, std::int64_t number);
    static KeyLine Offline(const KeyOfflineEntry& entry);
    static KeyLine Uploaded(const std::string& serial);
    static KeyLine Online(const KeyOnlineEntry& entry);

    // A line of the first group, or of a later change.
    void Apply(const KeyLine& line, bool first);
    // After the first group: throws when a line every key holds is missing.
    void CheckComplete() const;
    // The numbers of the records held count as issued (a file of the first version kept no
    // issued numbers of its own).
    void IssueRecordedNumbers();

    const KeyFileContents& Contents() const { return key_; }
    const KeyApproval* ApprovalOf(const std::string& kind) const;
    const KeyOfflineEntry* Record(const std::string& serial) const;
    bool HoldsOnline(const KeyOnlineEntry& entry) const;
    // The key date (yyyymmdd) of the oldest record not uploaded; "" when there is none.
    std::string OldestPending() const;
    bool InStock(const std::string& kind, const std::string& code, std::int64_t number) const;
    // The parts of the range whose numbers the key has not issued, in order.
    std::vector<KeyStockRange> Unissued(const KeyStockRange& range) const;
    // About how many bytes of the file say nothing about the key any more (records uploaded,
    // values set again): what writing the key anew would save.
    std::size_t Garbage() const { return garbage_; }

private:
    struct Rule;
    void Uid(const std::vector<std::string>& v, bool first);
    void Secret(const std::vector<std::string>& v, bool first);
    void PasswordHash(const std::vector<std::string>& v, bool first);
    void ClockOffset(const std::vector<std::string>& v, bool first);
    void Terms(const std::vector<std::string>& v, bool first);
    void RandomText(const std::vector<std::string>& v, bool first);
    void Taxpayer(const std::vector<std::string>& v, bool first);
    void ItemValue(const std::vector<std::string>& v, bool first);
    void Picture(const std::vector<std::string>& v, bool first);
    void ApprovalRow(const std::vector<std::string>& v, bool first);
    void StockRange(const std::vector<std::string>& v, bool first);
    void StockEmptied(const std::vector<std::string>& v, bool first);
    void IssuedRange(const std::vector<std::string>& v, bool first);
    void Taken(const std::vector<std::string>& v, bool first);
    void OfflineRecord(const std::vector<std::string>& v, bool first);
    void UploadedRecord(const std::vector<std::string>& v, bool first);
    void OnlineRecord(const std::vector<std::string>& v, bool first);
    void Superseded(std::size_t bytes) { garbage_ += bytes; }

    KeyFileContents key_;
    std::set<std::string> seen_;                          // the once-only lines of the first group
    std::unordered_map<std::string, std::size_t> records_;  // serial -> position in key_.offline
    std::unordered_set<std::string> online_;
    std::multiset<std::string> pendingDates_;
    std::size_t garbage_ = 0;
};

// A key file of either version read whole.
struct WholeKeyFile {
    KeyState key;
    int version = 0;
    std::size_t end = 0;  // after the last seal: where the next change goes
    std::string digest;   // of the last seal
};
// Throws KeyFileError, with the reason, for a file of another version, a damaged one, or one
// whose values do not hold.
WholeKeyFile ReadWholeKeyFile(const std::string& bytes);

} // namespace kvnt
