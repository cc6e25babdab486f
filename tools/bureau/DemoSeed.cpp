#include "DemoSeed.h"

#include "AdvertPicture.h"
#include "KeyRegistry.h"
#include "PasswordHash.h"
#include "SqlTransaction.h"

#include <array>

namespace kvnt::bureau {
namespace {

constexpr const char* DemoPassword = "123456";
constexpr const char* SingleTaxpayer = "420100000000001";
constexpr const char* GroupTaxpayer = "420100000000002";
constexpr const char* OfficeCode = "24201020000";
constexpr const char* OfficeName = "澜州市地方税务局东湖分局";
constexpr const char* OfficerUser = "swry01";

struct DemoKind {
    const char* kind;
    const char* code;  // FP_DM of the blank paper
    std::uint32_t colour;
};

constexpr std::array<DemoKind, 5> Kinds{{
    {"0000011", "242012600011", 0xC0392B},
    {"0002011", "242012620011", 0x2471A3},
    {"0009011", "242012690011", 0x229954},
    {"0003011", "242012630011", 0xCA6F1E},
    {"0003012", "242012630012", 0x7D3C98},
}};

constexpr std::int64_t Yuan = 100;

// Nothing issued yet: the remaining amount is the monthly limit and its increase.
KindLimits Fresh(std::int64_t monthly, std::int64_t singleMax, std::int64_t increase, std::int64_t offline,
                 const std::string& advert)
{
    KindLimits l;
    l.remainingFen = monthly + increase;
    l.singleMaxFen = singleMax;
    l.monthIncreaseFen = increase;
    l.advert = advert;
    l.monthlyFen = monthly;
    l.offlineFen = offline;
    return l;
}

void AddUserWithGoods(BureauStore& store, const UserAccount& user, std::int64_t firstNumber,
                      const KindLimits& limitsTemplate)
{
    store.AddUser(user);
    for (const DemoKind& k : Kinds) {
        store.AddStockRange(user.nsrlsh, user.fyhh, {k.kind, "", k.code, firstNumber, firstNumber + 49});
        KindLimits limits = limitsTemplate;
        limits.kind = k.kind;
        store.SetLimits(user.nsrlsh, user.fyhh, limits);
    }
}

void FillSingleTaxpayer(BureauStore& store)
{
    store.AddTaxpayer({SingleTaxpayer, "澜州市示范餐饮有限公司", "35010012345678X", OfficeCode, OfficeName, OfficerUser,
                       "无", false});
    const KindLimits limits = Fresh(100000 * Yuan, 10000 * Yuan, 0, 0, "澜州市示范餐饮有限公司<br>诚信经营 依法纳税");
    AddUserWithGoods(store, {SingleTaxpayer, "00000001", PasswordHash::Make(DemoPassword), "1", "0", "0"}, 1, limits);
    // A second range of the general kind, so that numbering continues across ranges.
    store.AddStockRange(SingleTaxpayer, "00000001", {"0000011", "", Kinds[0].code, 201, 250});
    for (const Industry& i : {Industry{"7", "48"}, Industry{"5", "03"}, Industry{"5", "04"}})
        store.AddIndustry(SingleTaxpayer, i);
}

void FillGroupTaxpayer(BureauStore& store)
{
    store.AddTaxpayer({GroupTaxpayer, "澜州市安澜建筑工程有限公司", "420102757000002", OfficeCode, OfficeName,
                       OfficerUser, "无", true});
    const std::string advert = "澜州市安澜建筑工程有限公司<br>质量第一 安全至上";
    // 00000003 works with a tax key; like the others it starts switched on, and is switched off
    // when it asks the main user for a distribution (分配申请).
    struct SubUser {
        const char* fyhh;
        const char* mainFlag;
        const char* keyFlag;
        const char* invoicing;
        std::int64_t monthIncrease;
        std::int64_t offline;
    };
    const SubUser subUsers[] = {{"00000001", "1", "0", "1", 1000 * Yuan, 0}, {"00000002", "0", "0", "1", 0, 0},
                                {"00000003", "0", "1", "1", 0, 2000 * Yuan}};
    for (std::size_t n = 0; n < std::size(subUsers); ++n) {
        const SubUser& s = subUsers[n];
        AddUserWithGoods(store,
                         {GroupTaxpayer, s.fyhh, PasswordHash::Make(DemoPassword), s.mainFlag, s.keyFlag, s.keyFlag,
                          s.invoicing},
                         static_cast<std::int64_t>(n + 1) * 1000 + 1,
                         Fresh(50000 * Yuan, 5000 * Yuan, s.monthIncrease, s.offline, advert));
    }
    for (const Industry& i : {Industry{"7", "48"}, Industry{"3", "04"}, Industry{"3", "05"}})
        store.AddIndustry(GroupTaxpayer, i);
    // The key user may issue offline: 100 invoices of every kind, 5 000.00 each, 20 000.00 in all.
    for (const DemoKind& k : Kinds)
        KeyRegistry(store).SetApproval(GroupTaxpayer, "00000003", {k.kind, 100, 5000 * Yuan, 20000 * Yuan});
}

} // namespace

void DemoSeed::Fill(BureauStore& store)
{
    SqlTransaction tx(store.Db());
    FillSingleTaxpayer(store);
    FillGroupTaxpayer(store);
    store.RecordGrants(SingleTaxpayer);
    store.RecordGrants(GroupTaxpayer);
    store.AddOfficer({OfficerUser, "张明", OfficeName, PasswordHash::Make(DemoPassword)});
    for (const DemoKind& k : Kinds)
        store.SetPicture({k.kind, AdvertPicture::HexText(AdvertPicture::Bitmap(k.colour))});
    store.SetSetting("bulletin_mark", "20260101");
    store.SetSetting("bulletin_title", "关于网络发票系统演示环境的通知");
    store.SetSetting("bulletin_text", "本服务器为演示与测试环境，所开具的发票不具有法律效力。\n"
                                      "演示用户的初始密码均为123456，请登录后及时修改。");
    for (const Certificate& c : Certificates())
        store.RegisterCertificate(c);
    tx.Commit();
}

std::string DemoSeed::BenchTaxpayer(int k)
{
    return std::to_string(420100000000100 + k);
}

void DemoSeed::AddBenchStock(BureauStore& store)
{
    store.AddStockRange(SingleTaxpayer, "00000001",
                        {Kinds[0].kind, "", Kinds[0].code, BenchStockFirst, BenchStockFirst + 1999});
    const KindLimits limits = Fresh(100000 * Yuan, 10000 * Yuan, 0, 0, "诚信经营 依法纳税");
    for (int k = 1; k <= BenchTaxpayers; ++k) {
        const std::string nsrlsh = BenchTaxpayer(k);
        store.AddTaxpayer({nsrlsh, "澜州市基准测试企业" + std::to_string(k) + "号", "35010012345678X", OfficeCode,
                           OfficeName, OfficerUser, "无", false});
        const std::int64_t first = k * 100000 + BenchStockFirst;
        AddUserWithGoods(store, {nsrlsh, "00000001", PasswordHash::Make(DemoPassword), "1", "0", "0"}, first - 1000,
                         limits);
        store.AddStockRange(nsrlsh, "00000001", {Kinds[0].kind, "", Kinds[0].code, first, first + 1999});
        store.RecordGrants(nsrlsh);
    }
}

std::vector<Certificate> DemoSeed::Certificates()
{
    std::vector<Certificate> out{{SingleTaxpayer, "00000001", TestCaIssuer, "35010012345678X", TestCertificateSerial}};
    for (const char* fyhh : {"00000001", "00000002", "00000003"})
        out.push_back({GroupTaxpayer, fyhh, TestCaIssuer, "420102757000002", TestCertificateSerial});
    return out;
}

} // namespace kvnt::bureau
