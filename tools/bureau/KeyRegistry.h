#pragma once
#include "BureauStore.h"

#include "taxkey/KeyTexts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvnt::bureau {

// The offline approval of one user and kind: what its tax key may be loaded with.
struct OfflineApproval {
    std::string kind;
    std::int64_t maxCount = 0;      // XKZS
    std::int64_t singleMaxFen = 0;  // DZZDJE
    std::int64_t offlineFen = 0;    // XKJE_LX
};

// An approval the bureau sealed for a key and kind, on its date: what the key may issue offline
// from then on, for as long as the key's approval is valid.
struct SealedApproval {
    std::int64_t id = 0;
    std::string kind;
    std::int64_t maxCount = 0;      // XKZS
    std::int64_t singleMaxFen = 0;  // DZZDJE
    std::int64_t offlineFen = 0;    // XKJE_LX
    std::int64_t totalFen = 0;      // KKJE, the remaining limit when it was sealed
    std::string sealedOn;           // the bureau's date, "yyyy-mm-dd"
};

// A tax key the bureau issued: its identifier, owner and the secret it shares with the key.
struct IssuedKey {
    std::string uid;
    std::string nsrlsh, fyhh;
    std::string secret;  // 32 bytes
};

// The bureau's tax keys: the offline approval of the users, the keys it issued and the stock
// ranges it gave them. A range given to a key is out of the user's online stock.
class KeyRegistry {
public:
    explicit KeyRegistry(BureauStore& store) : store_(store) {}

    void SetApproval(const std::string& nsrlsh, const std::string& fyhh, const OfflineApproval& approval);
    std::vector<OfflineApproval> Approval(const std::string& nsrlsh, const std::string& fyhh);

    // A new key for the user: its identifier is "9" and seven digits, so that the record
    // serials of its offline invoices (identifier and seven digits) never meet the bureau's.
    IssuedKey Register(const std::string& nsrlsh, const std::string& fyhh);
    std::optional<IssuedKey> Find(const std::string& uid);

    // The ranges given to the keys of the taxpayer's users, with their holders.
    std::vector<HeldRange> KeyStock(const std::string& nsrlsh);

    // The latest approval of the kind sealed for the key on or before `date` ("yyyy-mm-dd").
    std::optional<SealedApproval> ApprovalSealed(const std::string& uid, const std::string& kind,
                                                 const std::string& date);
    // Whether any approval was recorded for the key: keys issued before the bureau kept them have none.
    bool ApprovalsRecorded(const std::string& uid);

    // Seals a text the key formatted (KeyTexts' FormattedKeyData) for the key and its random,
    // after checking it against the bureau's data: the key is the user's, approval stays within
    // the user's offline approval and remaining limit and the key holds no record not yet
    // uploaded (a new approval starts the key's counts afresh), a stock range is the user's and
    // its invoicing is switched on (a range of its online stock is given to the key here). What
    // was sealed is recorded with the bureau's date `today`. The sealed text, or the refusal.
    struct Sealed {
        std::string text;
        std::string refusal;  // non-empty: refused, nothing sealed
    };
    Sealed SealFor(const UserAccount& user, const std::string& uid, const std::string& random,
                   const std::string& formatted, const std::string& today);

private:
    std::string CheckApproval(const UserAccount& user, const FormattedKeyData& data);
    void RecordApproval(const std::string& uid, const std::vector<ApprovalInputRow>& rows, const std::string& today);
    std::string GiveRange(const UserAccount& user, const IssuedKey& key, const StockRange& range,
                          const std::string& today);

    BureauStore& store_;
};

} // namespace kvnt::bureau
