#pragma once
#include "taxkey/KeyLog.h"
#include "taxkey/KeyTexts.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvnt {

// What a software tax key holds. Amounts are fen.
struct KeyApproval {
    std::string kind;                 // FPZL_DM
    std::int64_t maxCount = 0;        // XKZS: invoices that may be issued offline
    std::int64_t singleMax = 0;       // DZZDJE
    std::int64_t offlineLimit = 0;    // XKJE_LX
    std::int64_t totalLimit = 0;      // XKJE_ALL
    std::string since;                // yyyymmdd, the key's date when the approval was written
    std::int64_t offlineIssued = 0;   // issued offline since then
    std::int64_t onlineIssued = 0;    // recorded online since then (red-letter invoices subtract)
    std::int64_t offlineCount = 0;
};

struct KeyStockRange {
    std::string kind, code;  // FPZL_DM, FP_DM
    std::int64_t first = 0, last = 0;
};

struct KeyOfflineEntry {
    std::string serial;  // KPJL_LSH
    bool uploaded = false;
    std::string date;    // yyyymmdd, the key's date when it was issued
    std::string record;  // the KeyInvoiceRecord text as lxkp took it
};

struct KeyOnlineEntry {
    std::string kind, code, number;
    std::int64_t fen = 0;
    std::string date, type;
};

struct KeyFileContents {
    std::string uid;           // 8 digits
    std::string secret;        // 32 bytes, shared with the bureau that issued the key
    std::string passwordHash;  // PasswordHash text
    std::int64_t clockOffsetDays = 0;
    std::int64_t validDays = 365;   // an approval may be used this many days after it was written
    std::int64_t offlineDays = 30;  // a record may stay this many days without being uploaded
    std::string random;             // the random given out last; "" once used
    KeyTaxpayerInfo taxpayer;
    std::map<std::string, std::string> items;     // "1".."10"
    std::map<std::string, std::string> pictures;  // "1".."5", hexadecimal
    std::vector<KeyApproval> approval;
    std::vector<KeyStockRange> stock;
    // The numbers the key issued offline, uploaded or not: a range loaded again never brings
    // them back into the stock, also once their records are gone.
    std::vector<KeyStockRange> issued;
    std::vector<KeyOfflineEntry> offline;
    std::vector<KeyOnlineEntry> online;
};

// The key file (KeyStore.h says why it has this form): its first line names the format and its
// version, then come the groups of lines of KeyLog.h, the first holding the whole key and each
// later one a change of it (KeyState.h). Files of the first version hold the same lines in one
// run closed by "sha256<TAB>digest of all before"; they are read, and converted by the first
// change of the key.
constexpr int KeyFileVersion = 2;
constexpr int FirstKeyFileVersion = 1;
// A file of the current version holding the key in one group.
std::string WriteKeyFile(const KeyFileContents& key);
// The key a file of either version holds. Throws KeyFileError, with the reason, for a file of
// another version, a damaged one, or one whose values do not hold.
KeyFileContents ReadKeyFile(const std::string& bytes);

// The file's bytes; throws std::system_error when it cannot be read.
std::string LoadKeyFileBytes(const std::string& path);
// Replaces the file as a whole: a temporary file beside it, flushed to the disk, then renamed
// over it, so that pulling the key mid-write leaves the old key or the new one, never half of
// either. Throws std::system_error.
void SaveKeyFile(const std::string& path, const KeyFileContents& key);
void SaveKeyFileBytes(const std::string& path, const std::string& bytes);

} // namespace kvnt
