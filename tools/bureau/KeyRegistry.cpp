/*
 * Keeps the bureau's record of issued tax keys in the store's tables: offline approvals per user
 * and kind, the keys with their secrets stored as hex, and the stock ranges moved onto keys.
 * SealFor is the path for a key's formatted text. It resolves the key through Find, checks the
 * owner and the random, and parses the text. Then, inside one transaction with the taxpayer
 * locked, it runs CheckApproval for type "1" or GiveRange for any other type, and it commits and
 * seals only when neither refuses. GiveRange writes the ukey_stock rows that KeyStock lists.
 */
#include "KeyRegistry.h"

#include "SqlTransaction.h"

#include "foundation/HexText.h"
#include "taxkey/KeyCipher.h"

#include <algorithm>
#include <cstdio>

namespace kvnt::bureau {
namespace {

// Keeps only the counter's last seven digits behind a "9", so counter 12345678 gives "92345678"
// and counter 42 gives "90000042"; sixteen characters hold the eight digits and the terminator.
std::string Uid(std::int64_t counter)
{
    char text[16];
    std::snprintf(text, sizeof text, "9%07lld", static_cast<long long>(counter % 10000000));
    return text;
}

// A random passes only when FromHex accepts it and it decodes to exactly 16 bytes, that is 32 hex
// digits.
bool IsRandom(const std::string& random)
{
    const auto bytes = FromHex(random);
    return bytes && bytes->size() == 16;
}

} // namespace

// The conflict key is user, counter and kind, so a second call for the same kind replaces its
// three limits instead of adding a row.
void KeyRegistry::SetApproval(const std::string& nsrlsh, const std::string& fyhh, const OfflineApproval& a)
{
    store_.Db().Exec("INSERT INTO offline_approval VALUES (:n, :f, :k, :c, :d, :l) ON CONFLICT (nsrlsh, fyhh, fpzl_dm)"
                     " DO UPDATE SET xkzs = excluded.xkzs, dzzdje_fen = excluded.dzzdje_fen,"
                     " xkje_lx_fen = excluded.xkje_lx_fen",
                     {{":n", nsrlsh}, {":f", fyhh}, {":k", a.kind}, {":c", a.maxCount}, {":d", a.singleMaxFen},
                      {":l", a.offlineFen}});
}

// The join with kinds orders the approvals by each kind's position, and it drops any approval
// whose kind has no row in kinds.
std::vector<OfflineApproval> KeyRegistry::Approval(const std::string& nsrlsh, const std::string& fyhh)
{
    std::vector<OfflineApproval> out;
    for (const StoreRow& r : store_.Db().Query("SELECT a.* FROM offline_approval a JOIN kinds k USING (fpzl_dm)"
                                               " WHERE a.nsrlsh = :n AND a.fyhh = :f ORDER BY k.position",
                                               {{":n", nsrlsh}, {":f", fyhh}}))
        out.push_back({r.Text("fpzl_dm"), r.Integer("xkzs"), r.Integer("dzzdje_fen"), r.Integer("xkje_lx_fen")});
    return out;
}

// The counter is advanced before the insert; the returned key carries the raw secret while the row
// stores it as hex.
IssuedKey KeyRegistry::Register(const std::string& nsrlsh, const std::string& fyhh)
{
    IssuedKey key{Uid(store_.NextCounter("ukey_uid")), nsrlsh, fyhh, KeyCipher::NewSecret()};
    store_.Db().Exec("INSERT INTO ukeys VALUES (:u, :n, :f, :s)",
                     {{":u", key.uid}, {":n", nsrlsh}, {":f", fyhh}, {":s", ToHex(key.secret)}});
    return key;
}

std::optional<IssuedKey> KeyRegistry::Find(const std::string& uid)
{
    const auto rows = store_.Db().Query("SELECT * FROM ukeys WHERE uid = :u", {{":u", uid}});
    if (rows.empty())
        return std::nullopt;
    const StoreRow& r = rows.front();
    // A stored secret that FromHex cannot decode comes back as an empty secret instead of failing
    // the lookup.
    return IssuedKey{uid, r.Text("nsrlsh"), r.Text("fyhh"), FromHex(r.Text("secret")).value_or("")};
}

// Lists the ranges on every key of the taxpayer's users in the order they were given (by row id),
// each marked true. The inner joins leave out any range whose key or kind has no matching row.
std::vector<HeldRange> KeyRegistry::KeyStock(const std::string& nsrlsh)
{
    std::vector<HeldRange> out;
    for (const StoreRow& r : store_.Db().Query(
             "SELECT s.*, u.fyhh, k.fp_mc FROM ukey_stock s JOIN ukeys u USING (uid) JOIN kinds k USING (fpzl_dm)"
             " WHERE u.nsrlsh = :n ORDER BY s.id",
             {{":n", nsrlsh}}))
        out.push_back({r.Integer("id"),
                       r.Text("fyhh"),
                       {r.Text("fpzl_dm"), r.Text("fp_mc"), r.Text("fp_dm"), r.Integer("qshm"), r.Integer("zzhm")},
                       true});
    return out;
}

KeyRegistry::Sealed KeyRegistry::SealFor(const UserAccount& user, const std::string& uid, const std::string& random,
                                         const std::string& formatted)
{
    // The checks run from cheapest to costliest: key registered, key owned by this user and
    // counter, random well formed, text parseable. Only then is a transaction opened.
    const auto key = Find(uid);
    if (!key)
        return {{}, "该ukey未在税务机关登记！"};
    if (key->nsrlsh != user.nsrlsh || key->fyhh != user.fyhh)
        return {{}, "该ukey不属于当前用户！"};
    if (!IsRandom(random))
        return {{}, "ukey随机数不正确！"};
    FormattedKeyData data;
    try {
        data = ReadFormattedKeyData(formatted);
    } catch (const KeyTextError& e) {
        return {{}, std::string("待加密数据格式不正确：") + e.what()};
    }
    // The invoicing check and the stock move both run inside this transaction and under the
    // taxpayer's lock; every refusal below returns before Commit.
    SqlTransaction tx(store_.Db());
    store_.LockTaxpayer(user.nsrlsh);
    // A switched-off user's numbers are being distributed by its main user: none leaves for a key.
    const auto current = store_.FindUser(user.nsrlsh, user.fyhh);
    // The switch is checked only for type "0" texts, against the user as re-read from the store
    // rather than the caller's copy; a user no longer found is refused as well.
    if (data.type == "0" && (!current || current->invoicing != "1"))
        return {{}, "您的开票功能尚未开通，不能向ukey写入结存！"};
    // Type "1" carries approval rows and is only checked. Every other type is taken as a stock
    // range, with the range's name slot passed empty.
    const std::string refusal =
        data.type == "1" ? CheckApproval(user, data)
                         : GiveRange(user, *key, {data.stock.FPZL_DM, "", data.stock.FP_DM, data.stock.QSHM,
                                                  data.stock.ZZHM});
    if (!refusal.empty())
        return {{}, refusal};
    // The text is sealed only after the commit, so no sealed text leaves for a range whose move
    // was not committed.
    tx.Commit();
    return {KeyCipher::Seal(key->secret, uid, random, formatted), {}};
}

// Every approval row of the text must name an approved kind and stay within all three approved
// limits and the user's remaining limit for that kind; the first failing row decides the refusal.
// Example: with maxCount 50, a row with XKZS 51 is refused. A kind with no limits record is
// refused as out of range, and a text with no rows passes.
std::string KeyRegistry::CheckApproval(const UserAccount& user, const FormattedKeyData& data)
{
    const std::vector<OfflineApproval> approved = Approval(user.nsrlsh, user.fyhh);
    for (const ApprovalInputRow& row : data.approval) {
        const auto a = std::find_if(approved.begin(), approved.end(),
                                    [&](const OfflineApproval& o) { return o.kind == row.FPZL_DM; });
        if (a == approved.end())
            return "发票种类" + row.FPZL_DM + "没有离线开票资格！";
        const auto limits = store_.LimitsOf(user.nsrlsh, user.fyhh, row.FPZL_DM);
        if (row.XKZS > a->maxCount || row.DZZDJE > a->singleMaxFen || row.XKJE_LX > a->offlineFen || !limits ||
            row.KKJE > limits->remainingFen)
            return "发票种类" + row.FPZL_DM + "的核定信息超出税务机关核定的范围！";
    }
    return {};
}

// A range already given to this key may be loaded again (after the key's stock was emptied);
// a range of the user's online stock moves to the key.
std::string KeyRegistry::GiveRange(const UserAccount& user, const IssuedKey& key, const StockRange& range)
{
    // The kind must be approved even when the range is only being loaded again.
    const std::vector<OfflineApproval> approved = Approval(user.nsrlsh, user.fyhh);
    if (std::none_of(approved.begin(), approved.end(), [&](const OfflineApproval& a) { return a.kind == range.kind; }))
        return "发票种类" + range.kind + "没有离线开票资格！";
    const SqlParams wanted{{":u", key.uid}, {":k", range.kind}, {":c", range.code}, {":q", range.first},
                             {":z", range.last}};
    // If the key already holds a range that contains the requested one, nothing moves and the
    // request is accepted.
    if (!store_.Db()
             .Query("SELECT 1 FROM ukey_stock WHERE uid = :u AND fpzl_dm = :k AND fp_dm = :c AND qshm <= :q"
                    " AND :z <= zzhm",
                    wanted)
             .empty())
        return {};
    // Looks for one online range of this user that wholly covers the request; a request that spans
    // two adjacent online ranges finds none and is refused.
    const auto holders = store_.Db().Query(
        "SELECT id, qshm, zzhm FROM stock WHERE nsrlsh = :n AND fyhh = :f AND fpzl_dm = :k AND fp_dm = :c"
        " AND qshm <= :q AND :z <= zzhm LIMIT 1",
        {{":n", user.nsrlsh}, {":f", user.fyhh}, {":k", range.kind}, {":c", range.code}, {":q", range.first},
         {":z", range.last}});
    if (holders.empty())
        return "发票号码段" + range.code + " " + std::to_string(range.first) + "-" + std::to_string(range.last) +
               "不属于当前用户！";
    const std::int64_t id = holders.front().Integer("id");
    const std::int64_t first = holders.front().Integer("qshm");
    const std::int64_t last = holders.front().Integer("zzhm");
    // Splits the covering range. For example, online 1-100 with request 21-40 deletes 1-100, adds
    // back 1-20 and 41-100, and gives 21-40 to the key.
    store_.Db().Exec("DELETE FROM stock WHERE id = :id", {{":id", id}});
    if (first < range.first)
        store_.AddStockRange(user.nsrlsh, user.fyhh, {range.kind, "", range.code, first, range.first - 1});
    if (range.last < last)
        store_.AddStockRange(user.nsrlsh, user.fyhh, {range.kind, "", range.code, range.last + 1, last});
    // The key's row takes the requested bounds, not those of the covering range.
    store_.Db().Exec("INSERT INTO ukey_stock (uid, fpzl_dm, fp_dm, qshm, zzhm) VALUES (:u, :k, :c, :q, :z)", wanted);
    return {};
}

} // namespace kvnt::bureau
