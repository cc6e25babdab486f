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

    // Seals a text the key formatted (KeyTexts' FormattedKeyData) for the key and its random,
    // after checking it against the bureau's data: the key is the user's, approval stays within
    // the user's offline approval and remaining limit, a stock range is the user's and its
    // invoicing is switched on (a range of its online stock is given to the key here). The sealed
    // text, or the refusal.
    struct Sealed {
        std::string text;
        std::string refusal;  // non-empty: refused, nothing sealed
    };
    Sealed SealFor(const UserAccount& user, const std::string& uid, const std::string& random,
                   const std::string& formatted);

private:
    std::string CheckApproval(const UserAccount& user, const FormattedKeyData& data);
    std::string GiveRange(const UserAccount& user, const IssuedKey& key, const StockRange& range);

    BureauStore& store_;
};

} // namespace kvnt::bureau
