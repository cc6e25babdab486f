#include "upgrader/SchemaSteps.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"

#include <initializer_list>
#include <utility>

namespace kvnt::embedded {
extern const char* const base_schema;
extern const char* const shipped_rows;
} // namespace kvnt::embedded

namespace kvnt {

namespace {

// The statements below are built only from the constants of this file, never from outside text.

std::string QuotedList(std::initializer_list<std::string> values)
{
    std::string list;
    for (const std::string& value : values)
        list += (list.empty() ? "'" : ",'") + value + "'";
    return list;
}

std::string InsertIndustry(const std::string& code, const std::string& name, const std::string& chosen)
{
    return "INSERT INTO 行业代码表(行业代码,行业名称,选用标记) VALUES(" + QuotedList({code, name, chosen}) + ")";
}

std::string InsertIndustryItem(const std::string& name, const std::string& code, const std::string& parent,
                               const std::string& enabled)
{
    return "INSERT INTO 行业明细表(行业名称,行业代码,行业标记,有效标记) VALUES(" +
           QuotedList({name, code, parent, enabled}) + ")";
}

std::string DeleteIndustryItem(const std::string& name, const std::string& code)
{
    return "DELETE FROM 行业明细表 WHERE 行业名称='" + name + "' and 行业代码='" + code + "' ";
}

std::string SetFunctionMode(const std::string& code, const std::string& mode)
{
    return "UPDATE 表名表 SET N6='" + mode + "' WHERE N2='" + code + "'";
}

std::string SetKindName(const std::string& name, const std::string& code)
{
    return "UPDATE 网络发票代码表 SET 发票种类代码='" + name + "' WHERE 发票名称='" + code + "'";
}

std::string SetItemEnabled(const std::string& enabled, const std::string& code, const std::string& parent)
{
    return "UPDATE 行业明细表 SET 有效标记='" + enabled + "' WHERE 行业代码='" + code + "' AND 行业标记='" +
           parent + "'";
}

// SQLite adds one column per ALTER TABLE.
void AddColumns(std::vector<std::string>& statements, const std::string& table,
                std::initializer_list<std::pair<const char*, const char*>> columns)
{
    for (const auto& [name, type] : columns)
        statements.push_back("alter table " + table + " add column " + name + " " + type);
}

void Append(std::vector<std::string>& statements, std::initializer_list<std::string> more)
{
    statements.insert(statements.end(), more);
}

std::vector<std::string> Step25()
{
    std::vector<std::string> s{
        "CREATE TABLE  行业代码表 (编号 INTEGER PRIMARY KEY AUTOINCREMENT,行业代码 varchar(50), "
        "行业名称 varchar(50), 选用标记 varchar(50))",
        InsertIndustry("1", "交通运输业", "0"), InsertIndustry("3", "金融业", "0"),
        InsertIndustry("4", "邮电通信业", "0"), InsertIndustry("5", "文化体育业", "0"),
        InsertIndustry("6", "娱乐业", "0"),      InsertIndustry("7", "服务业", "1"),
        InsertIndustry("8", "转让无形资产", "0"),
        "alter table 行业明细表 ADD column 有效标记 varchar(50)",
        "UPDATE 行业明细表 SET 有效标记='1',行业标记='7'",
    };
    Append(s, {InsertIndustryItem("典当业", "04", "3", "1"),
               InsertIndustryItem("期货（拍卖、变卖）业", "05", "3", "1"),
               InsertIndustryItem("文化业", "03", "5", "1"), InsertIndustryItem("教育业", "04", "5", "1"),
               InsertIndustryItem("澜州省公路旅客运输业", "20", "1", "0"),
               InsertIndustryItem("邮政业", "05", "4", "0"), InsertIndustryItem("电信业", "06", "4", "0"),
               InsertIndustryItem("娱乐业", "01", "6", "0"),
               InsertIndustryItem("转让无形资产", "01", "8", "0")});
    return s;
}

std::vector<std::string> Step28()
{
    return {
        "UPDATE 行业代码表 SET 选用标记='1' WHERE 行业代码='5'",
        "UPDATE 行业代码表 SET 选用标记='1' WHERE 行业代码='3'",
        SetItemEnabled("1", "04", "3"),
        SetItemEnabled("1", "05", "3"),
        SetItemEnabled("1", "03", "5"),
        SetItemEnabled("0", "04", "5"),
    };
}

std::vector<std::string> Step30()
{
    return {
        SetFunctionMode("KP001", "3"), SetFunctionMode("CX001", "1"), SetFunctionMode("QD001", "3"),
        SetFunctionMode("QD002", "3"), SetFunctionMode("WH001", "1"), SetFunctionMode("WH002", "3"),
        SetFunctionMode("WH003", "1"), SetFunctionMode("WH004", "1"), SetFunctionMode("WH005", "3"),
        // Shown (N5 '1'): the offline tree offers the upload; with '0' the node could never appear.
        "INSERT INTO 表名表(N1,N2,N3,N4,N5,N6) VALUES('发票上传','CX002',' ','CX','1','2')",
        SetKindName("销售不动产统一网络发票", "0009011"),
        SetKindName("建筑业统一网络发票", "0002011"),
        SetKindName("澜州省地方税务局通用网络发票", "0000011"),
        "CREATE TABLE  T_XT_LSH (TABLE_NAME varchar(50),TABLE_ID Int, TABLE_BM varchar(15))",
        // 防伪码 to varchar(200): SQLite keeps texts of any length in the column already.
    };
}

std::vector<std::string> Step32()
{
    std::vector<std::string> s;
    const std::initializer_list<std::pair<const char*, const char*>> insuranceColumns{
        {"代收车船税金额", "currency"}, {"滞纳金金额", "currency"},    {"复核人名称", "varchar(50)"},
        {"业务员名称", "varchar(50)"},  {"客服电话", "varchar(50)"},   {"收款单位地址", "varchar(200)"},
        {"公司网址", "varchar(100)"}};
    AddColumns(s, "网络发票开票记录主表", insuranceColumns);
    AddColumns(s, "打印调试", insuranceColumns);
    Append(s, {
        "create table 澜州省保险业统一网络发票明细(开票记录明细流水号 varchar(50),开票记录流水号 varchar(50),  "
        "承保险种 varchar(200),保单（批）号 varchar(200),说明 varchar(200),金额 currency,款项性质 varchar(200)) ",
        "CREATE INDEX 保险业明细_开票记录流水号 ON 澜州省保险业统一网络发票明细(开票记录流水号)",
        "create table 保险业发票附加信息 (流水号 INTEGER PRIMARY KEY AUTOINCREMENT,信息内容 varchar(255),"
        "信息属性 varchar(10))",
        "insert into 打印调试(开票记录流水号,发票种类代码,发票名称,印刷发票代码,机打发票代码,印刷发票号码,机打发票号码,"
        "防伪码,查询码,付款方标记,收款方标记,纳税人流水号,纳税人名称,纳税人识别号,付款方名称,付款方证件号码,"
        "付款方电话,项目名称,项目编号,不动产楼牌号,建筑面积,套内面积,单价,款项性质,金额小写,金额大写,开票人,开票日期,"
        "税务机关,加密码,原错误发票代码,原错误发票号码,发票状态,作废原因,分用户号,征税情况,打印次数,备注,"
        "录入人员代码,修改人代码,录入时间,修改时间,记账日期,记账状态,下载标记,广告语,代收车船税金额,滞纳金金额,"
        "复核人名称,业务员名称,客服电话,收款单位地址,公司网址) values('4','0003011','保险业统一网络发票',"
        "'242000090001','242000090001','00000001','00467359','00000000000000000000','20100101260495640545',"
        "'1','0','000000000000000','打印调试','420100000000000001','付款方名称','00000000000000000000',"
        "'','测试项目最大长度串','BH0000000000000','LH000000000000000','10000','0','500000','1.预售定金',782,"
        "'柒佰捌拾贰元整','开票人','2009-10-01','24200000000','','','','','','','1','1','无88888',"
        "'开票人','开票人','2009-10-1','2009-10-1','2009-10-1','1','1','共建和谐',1.00,1.00,"
        "'复核人','业务员','95500','澜州省澜州市测试路1号','www.example.com.cn')",
        // The sample needs a detail line to print; the detail table is born in this step.
        "insert into 澜州省保险业统一网络发票明细(开票记录明细流水号,开票记录流水号,承保险种,保单（批）号,说明,金额,"
        "款项性质) values('4-1','4','机动车交通事故责任强制保险','PDZA200942000000000001','测试说明',782,'')",
        "insert into 网络发票代码表(发票种类代码,发票名称) values('澜州省保险业统一网络发票（两联）','0003011')",
        "insert into 网络发票代码表(发票种类代码,发票名称) values('澜州省保险业统一网络发票（单联）','0003012')",
    });
    return s;
}

std::vector<std::string> Step36()
{
    static const std::pair<const char*, const char*> moved[] = {
        {"歌舞厅", "02"}, {"音乐茶座", "03"}, {"台球", "04"},       {"高尔夫球", "05"}, {"保龄球", "06"},
        {"游艺", "07"},   {"网吧", "08"},     {"其他娱乐业", "09"}, {"体育业", "05"}};
    std::vector<std::string> s;
    for (const auto& [name, code] : moved)
        s.push_back(DeleteIndustryItem(name, code));
    for (const auto& [name, code] : moved)
        s.push_back(InsertIndustryItem(name, code, std::string(name) == "体育业" ? "5" : "6", "0"));
    return s;
}

std::vector<SchemaStep> BuildSteps()
{
    return {
        {2.0, 2.0, {"CREATE TABLE  测试自动更新数据库 (字段1 varchar(10), 字段2 varchar(10))"}},
        {2.1, 2.1, {"insert into 测试自动更新数据库 values('1','2') "}},
        {2.3, 2.3, {"DELETE FROM 行业明细表 WHERE 编号=5"}},
        // 建筑面积, 套内面积, 单价 to Double and 金额 to Currency: the columns were made with
        // these affinities, so the step only records its version.
        {2.4, 2.4, {}},
        {2.5, 2.5, Step25()},
        {2.6, 2.6, {"UPDATE 行业代码表 SET 选用标记='0' WHERE 行业代码<>'7'"}},
        {2.7, 2.7, {}, StepAction::AdjustPrintSettings},
        {2.8, 2.8, Step28()},
        {2.9, 2.9, {SetItemEnabled("1", "04", "5")}},
        {3.0, 3.0, Step30(), StepAction::RegisterKeyDevice},
        {3.1, 3.1,
         {InsertIndustryItem("贷款", "06", "3", "0"), InsertIndustryItem("融资租赁", "07", "3", "0"),
          InsertIndustryItem("金融商品转让", "08", "3", "0"), InsertIndustryItem("金融经纪业", "09", "3", "0"),
          InsertIndustryItem("其他金融业务", "10", "3", "0")}},
        {3.2, 3.2, Step32()},
        {3.3, 3.3,
         {DeleteIndustryItem("管道运输", "25"), DeleteIndustryItem("航空运输", "26"),
          InsertIndustryItem("管道运输", "25", "1", "0"), InsertIndustryItem("航空运输", "26", "1", "0")}},
        {3.35, 3.4, {InsertIndustryItem("饮食业", "48", "7", "0")}},
        {3.5, 3.5, {InsertIndustryItem("铁路运输", "27", "1", "0")}},
        {3.6, 3.6, Step36()},
        // A server may be reached over TLS; rows of older databases stay plain http.
        {3.7, 3.7, {"ALTER TABLE 服务器列表 ADD COLUMN 加密标志 integer DEFAULT 0"}},
        // The daily and monthly lists: one taxpayer and sub-user, a day or a range of days, read in
        // the daily list's own order, so that a long list shows its first rows at once.
        {3.8, 3.8,
         {"CREATE INDEX IF NOT EXISTS 主表_日清单 ON 网络发票开票记录主表(纳税人流水号,分用户号,开票日期,发票状态,"
          "印刷发票代码||印刷发票号码)",
          // Covering: the monthly sums read the index alone.
          "CREATE INDEX IF NOT EXISTS 主表_月清单 ON 网络发票开票记录主表(纳税人流水号,分用户号,开票日期,发票名称,"
          "发票状态,金额小写)"}},
        // Catalogues of customers and items the issuing page and kvnt offer instead of typing
        // the payer or a line again; both stay empty until the user fills them. An item's
        // default amount is kept in whole fen.
        {3.9, 3.9,
         {"CREATE TABLE IF NOT EXISTS 客户信息表 (客户代码 varchar(20) PRIMARY KEY, 付款方名称 varchar(255) NOT NULL, "
          "付款方证件号码 varchar(20) NOT NULL, 备注 varchar(255))",
          "CREATE TABLE IF NOT EXISTS 项目信息表 (项目代码 varchar(20) PRIMARY KEY, 发票种类代码 varchar(7) NOT NULL, "
          "行业代码 varchar(50), 细化行业代码 varchar(50), 项目名称 varchar(255) NOT NULL, 默认金额分 integer)"}},
    };
}

} // namespace

const std::vector<SchemaStep>& SchemaSteps()
{
    static const std::vector<SchemaStep> steps = [] {
        std::vector<SchemaStep> all = BuildSteps();
        for (SchemaStep& step : ReleaseSchemaSteps())
            all.push_back(std::move(step));
        return all;
    }();
    return steps;
}

void ApplyBaseSchema(LocalStore& store)
{
    LocalStore::Transaction transaction(store);
    store.ExecScript(embedded::base_schema);
    store.ExecScript(embedded::shipped_rows);
    transaction.Commit();
}

std::string AdjustedPrintSetting(const std::string& value)
{
    const long top = DashNumber(8, value);
    if (top == -1)
        return {};
    std::string adjusted;
    for (int n = 1; n <= 10; ++n)
        adjusted += std::to_string(n == 8 ? top + 24 : DashNumber(n, value)) + "-";
    return adjusted;
}

} // namespace kvnt
