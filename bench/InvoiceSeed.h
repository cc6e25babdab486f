#pragma once
// The seed database of the benchmarks that need a large local store: 1 000 000 invoices, made
// once (a few minutes) in KVNT_BENCH_SEED, by default list-seed/ in the build folder, and reused
// by later runs and by the other benchmarks.
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaUpgrader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

class SeedClock : public kvnt::Clock {
public:
    kvnt::LocalDateTime Now() const override { return {2026, 3, 31, 12, 0, 0}; }
};

inline std::string SeedDir()
{
    const char* dir = std::getenv("KVNT_BENCH_SEED");
    return std::string(dir ? dir : KVNT_BINARY_DIR "/list-seed") + "/";
}

inline std::string SeedFile()
{
    return SeedDir() + kvnt::LocalStore::FileName;
}

// 1 000 000 invoices over eight months: 100 000 a month of the benchmark's taxpayer, 25 000 a
// month of another one; five invoice names, every status, amounts to the fen.
inline void FillKindCodes();

inline void MakeSeed()
{
    if (std::filesystem::exists(SeedFile())) {
        FillKindCodes();
        return;
    }
    std::fprintf(stderr, "making the seed database of 1 000 000 invoices in %s ...\n", SeedDir().c_str());
    std::filesystem::create_directories(SeedDir());
    const SeedClock clock;
    const kvnt::AppConfig config(SeedDir());
    kvnt::CreateDatabase(SeedDir(), config, clock, [](const std::string&) { return std::string(); });
    kvnt::LocalStore store;
    store.Open(SeedFile());
    store.Exec("PRAGMA synchronous=OFF");
    kvnt::LocalStore::Transaction transaction(store);
    store.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < 999999) "
        "INSERT INTO 网络发票开票记录主表(开票记录流水号,发票名称,印刷发票代码,印刷发票号码,机打发票代码,机打发票号码,"
        "金额小写,发票状态,纳税人流水号,纳税人名称,付款方名称,开票日期,分用户号) "
        "SELECT printf('%015d',i), "
        "CASE i%5 WHEN 0 THEN '澜州省地方税务局通用网络发票' WHEN 1 THEN '建筑业统一网络发票' "
        "WHEN 2 THEN '销售不动产统一网络发票' WHEN 3 THEN '澜州省保险业统一网络发票（两联）' "
        "ELSE '澜州省保险业统一网络发票（单联）' END, "
        "'2420000900'||printf('%02d',i%13), printf('%08d',i), '1420011000'||printf('%02d',i%7), printf('%08d',i), "
        "(CASE WHEN i%97=0 THEN -1 ELSE 1 END)*((i*7919)%1000000)/100.0, "
        "CASE WHEN i%50=0 THEN '0' WHEN i%97=0 THEN '3' WHEN i%89=0 THEN '2' ELSE '1' END, "
        "CASE WHEN i%5=4 THEN '420100000000002' ELSE '420100000000001' END, '澜州市示范餐饮有限公司', "
        "'澜州市付款单位'||(i%5000), "
        "printf('2026-%02d-%02d', 1+i/125000, 1+i%28), '00000001' FROM n");
    transaction.Commit();
    store.Close();
    FillKindCodes();
}

// The kind codes beside the names (the lookup window asks by code); seeds made before they were
// written get them once.
inline void FillKindCodes()
{
    kvnt::LocalStore store;
    store.Open(SeedFile());
    if (store.Query("SELECT 1 FROM 网络发票开票记录主表 WHERE 发票种类代码 IS NULL LIMIT 1").empty())
        return;
    store.Exec("PRAGMA synchronous=OFF");
    store.Exec(
        "UPDATE 网络发票开票记录主表 SET 发票种类代码 = CASE 发票名称 "
        "WHEN '澜州省地方税务局通用网络发票' THEN '0000011' WHEN '建筑业统一网络发票' THEN '0002011' "
        "WHEN '销售不动产统一网络发票' THEN '0009011' WHEN '澜州省保险业统一网络发票（两联）' THEN '0003011' "
        "ELSE '0003012' END");
    store.Exec("ANALYZE");
    store.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace bench
