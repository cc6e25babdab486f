#pragma once
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaUpgrader.h"

#include <string>

namespace kvnt::test {

// A program folder with a database at the current schema, open, to which invoices are added as
// the issuing stores them (the amount as yuan in a floating column).
struct ListDatabase {
    static constexpr const char* User = "420100000000001";
    static constexpr const char* Sub = "00000001";

    struct Invoice {
        std::string status;  // "0" void, "1" normal, "2" red-lettered, "3" red-letter
        double yuan;
        std::string date;
        std::string number;  // 印刷发票号码 (and 机打发票号码)
        std::string name = "澜州省地方税务局通用网络发票";
        std::string payer = "澜州市付款单位";
        std::string user = User;
        std::string sub = Sub;
    };

    ListDatabase()
    {
        CreateDatabase(home.Dir(), AppConfig(home.Dir()), clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        store.Exec("PRAGMA synchronous=OFF");  // thousands of rows in a test need no power-cut safety
    }

    void Add(const Invoice& i)
    {
        store.Exec("INSERT INTO 网络发票开票记录主表(开票记录流水号,发票名称,印刷发票代码,印刷发票号码,机打发票代码,"
                   "机打发票号码,金额小写,发票状态,纳税人流水号,纳税人名称,付款方名称,开票日期,分用户号) "
                   "VALUES(:k,:n,'242000090001',:h,'142001100001',:h,:j,:s,:u,'澜州市示范餐饮有限公司',:p,:d,:f)",
                   {{":k", RecordSerialCode(++serial)},
                    {":n", i.name},
                    {":h", i.number},
                    {":j", i.yuan},
                    {":s", i.status},
                    {":u", i.user},
                    {":p", i.payer},
                    {":d", i.date},
                    {":f", i.sub}});
    }

    TempHome home;
    FixedClock clock;
    LocalStore store;
    long serial = 0;
};

} // namespace kvnt::test
