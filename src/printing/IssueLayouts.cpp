// The four layouts that print an issued invoice onto the bureau's pre-printed paper: only the
// data, each box where the paper expects it.
#include "printing/PrintLayout.h"

#include <array>

namespace kvnt {
namespace {

using S = BoxSource;
using R = BoxRule;
using A = BoxAlign;
using F = BoxFont;

// IssueMainQuery pastes this list after SELECT for the general and real-estate layouts. Each Main
// box names one of these columns as its field, so renaming a column means renaming that field too.
// SQL || joins the printed code and number into the alias NO码, which FPNO_DM prints.
constexpr std::string_view GeneralColumns =
    "防伪码,查询码,付款方名称,付款方证件号码,纳税人名称,纳税人流水号,纳税人识别号,金额小写,金额大写,"
    "印刷发票代码||印刷发票号码 AS NO码,开票人,机打发票代码,机打发票号码,开票日期,税务机关,广告语,备注";
// Drops the remark, which the construction layout does not print, and adds the two flags read by
// FKFBJ and SKFBJ.
constexpr std::string_view ConstructionColumns =
    "防伪码,查询码,付款方名称,付款方证件号码,纳税人名称,纳税人流水号,纳税人识别号,金额小写,金额大写,"
    "印刷发票代码||印刷发票号码 AS NO码,开票人,机打发票代码,机打发票号码,开票日期,税务机关,广告语 ,收款方标记,付款方标记";
// Adds the vehicle tax, late fee, reviewer, agent, telephone, address and web site that the
// insurance layout prints.
constexpr std::string_view InsuranceColumns =
    "防伪码,查询码,付款方名称,付款方证件号码,纳税人名称,纳税人流水号,纳税人识别号,金额小写,金额大写,"
    "印刷发票代码||印刷发票号码 AS NO码,开票人,机打发票代码,机打发票号码,开票日期,税务机关,广告语,备注"
    ",代收车船税金额,滞纳金金额,复核人名称,业务员名称,客服电话,收款单位地址,公司网址";

// Every ⊕ and ￥ is a 4 × 3.7 mm box right-aligned just left of its amount. In General, ⊕ spans
// 48.7 to 52.7 and the capitals amount starts at 53.4.
constexpr double SignW = 4.0;
constexpr double SignH = 3.7;

// Positions are mm on the pre-printed form, and no lines or captions are drawn. Boxes read the
// main row (Main), detail rows (List) or the login row (Login). LoadIssueRecord fills the login
// row's SWJG_MC and SWJG_DM from the login, not the invoice.
const LayoutBox General[] = {
    {"advert", S::AdvertPicture, "", 23.3, 0.3, 29.1, 17.2},
    {"FP_DM", S::Main, "机打发票代码", 178.6, 7.9, 31.8, 4.2},
    {"FP_HM", S::Main, "机打发票号码", 178.6, 12.7, 31.8, 4.2},
    {"code", S::CodePicture, "", 119.1, 21.2, 38.4, 35.7},
    {"FWM", S::Main, "防伪码", 27.5, 25.1, 70.9, 22.5, R::AntiCounterfeit},
    {"GGY", S::Main, "广告语", 166.7, 24.6, 35.7, 28.3, R::Advert, A::Centre},
    {"CXM", S::Main, "查询码", 37.0, 55.0, 48.9, 5.6, R::QueryCode},
    {"FKF_MC", S::Main, "付款方名称", 37.0, 61.6, 84.7, 9.3},
    {"FKF_ZJHM", S::Main, "付款方证件号码", 168.0, 63.0, 47.6, 4.2},
    {"SKF_MC", S::Main, "纳税人名称", 37.0, 74.9, 84.7, 9.3},
    {"SKF_ZJHM", S::Main, "纳税人识别号", 168.0, 74.9, 47.6, 4.2},
    {"XMMC", S::List, "项目名称", 18.5, 97.4, 101.9, 21.2},
    {"JEXX", S::List, "金额", 133.6, 97.4, 25.1, 21.2, R::TwoDecimals},
    {"BZ", S::Main, "备注", 175.9, 97.4, 42.3, 21.2},
    {"SIGN_DX", S::Fixed, "⊕", 48.7, 123.8, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_DX", S::Main, "金额大写", 53.4, 123.8, 71.4, 4.2},
    {"SIGN_XX", S::Fixed, "￥", 160.1, 123.8, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_XX", S::Main, "金额小写", 164.0, 123.8, 29.1, 4.2, R::TwoDecimals},
    {"SWJG_MC", S::Login, "SWJG_MC", 129.6, 134.1, 82.8, 10.1},
    {"SWJG_DM", S::Login, "SWJG_DM", 129.6, 142.6, 82.8, 4.2},
    {"FPNO_DM", S::Main, "NO码", 29.6, 144.2, 48.9, 4.2},
    {"KPR_MC", S::Main, "开票人", 29.1, 154.3, 21.4, 4.2},
    {"KP_RQ", S::Main, "开票日期", 178.6, 154.3, 21.4, 4.2},
};

// Adds YesNo flags beside both parties' ids. Project name and number are FirstRow boxes;
// settlement item, amount and certificate number are List boxes named after the construction
// detail query's columns.
const LayoutBox Construction[] = {
    {"advert", S::AdvertPicture, "", 23.3, 0.3, 29.1, 17.2},
    {"FP_DM", S::Main, "机打发票代码", 182.8, 7.9, 31.8, 4.2},
    {"FP_HM", S::Main, "机打发票号码", 182.8, 12.7, 31.8, 4.2},
    {"code", S::CodePicture, "", 119.6, 21.2, 38.4, 35.7},
    {"FWM", S::Main, "防伪码", 27.5, 24.1, 78.6, 23.5, R::AntiCounterfeit},
    {"GGY", S::Main, "广告语", 177.3, 27.8, 32.0, 28.3, R::Advert, A::Centre},
    {"CXM", S::Main, "查询码", 35.7, 54.2, 48.9, 5.6, R::QueryCode},
    {"FKF_MC", S::Main, "付款方名称", 35.7, 61.6, 71.4, 9.3},
    {"FKF_ZJHM", S::Main, "付款方证件号码", 149.5, 60.9, 33.1, 4.2},
    {"FKFBJ", S::Main, "付款方标记", 198.4, 60.9, 10.6, 4.5, R::YesNo, A::Centre},
    {"SKF_MC", S::Main, "纳税人名称", 35.7, 74.1, 71.4, 9.3},
    {"SKF_ZJHM", S::Main, "纳税人识别号", 149.5, 74.1, 33.1, 4.2},
    {"SKFBJ", S::Main, "收款方标记", 198.4, 74.1, 10.6, 4.5, R::YesNo, A::Centre},
    {"XMMC", S::FirstRow, "项目名称", 18.5, 96.6, 50.3, 21.2},
    {"XMBH", S::FirstRow, "项目编号", 74.1, 96.6, 39.7, 21.2},
    {"JSXM", S::List, "结算项目", 117.7, 96.6, 26.5, 21.2},
    {"JE", S::List, "金额", 150.8, 96.6, 31.8, 21.2, R::TwoDecimals},
    {"WSZH", S::List, "完税证号", 185.2, 96.6, 34.4, 21.2},
    {"SIGN_DX", S::Fixed, "⊕", 50.3, 123.0, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_DX", S::Main, "金额大写", 55.0, 123.0, 71.4, 4.2},
    {"SIGN_XX", S::Fixed, "￥", 163.8, 123.0, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_XX", S::Main, "金额小写", 169.3, 123.0, 29.1, 4.2, R::TwoDecimals},
    {"SWJG_MC", S::Login, "SWJG_MC", 118.5, 132.3, 82.8, 9.8},
    {"SWJG_DM", S::Login, "SWJG_DM", 118.5, 141.3, 82.8, 4.2},
    {"FPNO_DM", S::Main, "NO码", 29.6, 144.2, 48.9, 4.2},
    {"KPR_MC", S::Main, "开票人", 31.8, 153.7, 21.4, 4.2},
    {"KP_RQ", S::Main, "开票日期", 176.7, 153.7, 21.4, 4.2},
};

// The remark moves below the detail area (136.3 mm). The detail boxes' fields match the
// real-estate detail query.
const LayoutBox RealEstate[] = {
    {"advert", S::AdvertPicture, "", 23.3, 0.3, 29.1, 17.2},
    {"FP_DM", S::Main, "机打发票代码", 178.6, 7.9, 31.8, 4.2},
    {"FP_HM", S::Main, "机打发票号码", 178.6, 12.7, 31.8, 4.2},
    {"code", S::CodePicture, "", 119.1, 21.2, 38.4, 35.7},
    {"FWM", S::Main, "防伪码", 27.5, 22.5, 75.7, 25.1, R::AntiCounterfeit},
    {"GGY", S::Main, "广告语", 166.7, 27.8, 35.7, 28.3, R::Advert, A::Centre},
    {"CXM", S::Main, "查询码", 38.4, 53.7, 48.9, 5.6, R::QueryCode},
    {"FKF_MC", S::Main, "付款方名称", 38.4, 61.6, 76.7, 9.3},
    {"FKF_ZJHM", S::Main, "付款方证件号码", 166.7, 60.9, 46.8, 4.2},
    {"SKF_MC", S::Main, "纳税人名称", 38.4, 72.8, 76.7, 8.5},
    {"SKF_ZJHM", S::Main, "纳税人识别号", 166.7, 72.8, 46.8, 4.2},
    {"XMMC", S::FirstRow, "项目名称", 15.9, 99.2, 26.5, 21.2},
    {"XMBH", S::FirstRow, "项目编号", 48.9, 99.2, 23.8, 21.2},
    {"BDCLPH", S::FirstRow, "不动产楼牌号", 75.4, 99.2, 19.8, 21.2},
    {"JZMJ", S::List, "建筑面积", 99.2, 99.2, 19.8, 21.2},
    {"DJ", S::List, "单价", 121.7, 99.2, 14.6, 21.2},
    {"JE", S::List, "金额", 144.2, 99.2, 23.8, 21.2, R::TwoDecimals},
    {"SKSX", S::List, "税款性质", 173.3, 99.2, 31.8, 21.2},
    {"SIGN_DX", S::Fixed, "⊕", 50.3, 127.5, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_DX", S::Main, "金额大写", 55.0, 127.3, 71.4, 4.2},
    {"SIGN_XX", S::Fixed, "￥", 163.8, 127.5, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_XX", S::Main, "金额小写", 167.7, 127.3, 29.1, 4.2, R::TwoDecimals},
    {"BZ", S::Main, "备注", 177.8, 136.3, 41.0, 12.7},
    {"SWJG_MC", S::Login, "SWJG_MC", 97.9, 137.6, 68.8, 8.7},
    {"SWJG_DM", S::Login, "SWJG_DM", 97.9, 146.3, 68.8, 4.2},
    {"FPNO_DM", S::Main, "NO码", 27.8, 148.2, 48.9, 4.2},
    {"KPR_MC", S::Main, "开票人", 29.6, 153.2, 21.4, 4.2},
    {"KP_RQ", S::Main, "开票日期", 179.4, 153.2, 21.4, 4.2},
};

// Puts the issue date near the top and gives the vehicle tax and late fee each its own ￥. It adds
// reviewer and agent at 153.5, and address, web site and telephone at 160.1.
const LayoutBox Insurance[] = {
    {"advert", S::AdvertPicture, "", 23.3, 0.3, 29.1, 17.2},
    {"FP_DM", S::Main, "机打发票代码", 182.0, 11.1, 31.8, 4.2},
    {"FP_HM", S::Main, "机打发票号码", 182.0, 15.9, 31.8, 4.2},
    {"KP_RQ", S::Main, "开票日期", 31.8, 17.5, 21.4, 4.2},
    {"code", S::CodePicture, "", 119.1, 23.8, 38.4, 35.7},
    {"FWM", S::Main, "防伪码", 27.5, 27.3, 75.7, 25.1, R::AntiCounterfeit},
    {"GGY", S::Main, "广告语", 166.7, 30.4, 35.7, 28.3, R::Advert, A::Centre},
    {"CXM", S::Main, "查询码", 38.4, 56.4, 48.9, 5.6, R::QueryCode},
    {"FKF_MC", S::Main, "付款方名称", 38.4, 64.3, 76.7, 9.3},
    {"FKF_ZJHM", S::Main, "付款方证件号码", 166.7, 63.5, 46.8, 4.2},
    {"SKF_MC", S::Main, "纳税人名称", 38.4, 75.4, 76.7, 8.5},
    {"SKF_ZJHM", S::Main, "纳税人识别号", 166.7, 75.4, 46.8, 4.2},
    {"XZ", S::List, "承保险种", 20.1, 100.5, 58.5, 16.1},
    {"BDPH", S::List, "保单（批）号", 89.2, 100.5, 33.9, 16.1},
    {"BFJE", S::List, "金额", 136.0, 100.5, 27.3, 16.1, R::TwoDecimals},
    {"SM", S::List, "说明", 175.7, 100.5, 40.5, 16.1},
    {"SIGN_DX", S::Fixed, "⊕", 69.3, 120.4, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"KPJE_DX", S::Main, "金额大写", 74.1, 120.4, 71.4, 4.2},
    {"SIGN_CCS", S::Fixed, "￥", 50.0, 127.0, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"CCSJE", S::Main, "代收车船税金额", 54.5, 127.0, 38.4, 4.2},
    {"SIGN_ZNJ", S::Fixed, "￥", 155.8, 127.0, SignW, SignH, R::AsStored, A::Right, F::Sign},
    {"ZNJ", S::Main, "滞纳金金额", 160.3, 127.0, 38.4, 4.2},
    {"BZ", S::Main, "备注", 177.8, 135.7, 41.0, 12.7},
    {"SWJG_MC", S::Login, "SWJG_MC", 112.2, 137.1, 54.5, 9.3},
    {"SWJG_DM", S::Login, "SWJG_DM", 112.2, 145.8, 54.5, 4.2},
    {"BXYNO", S::Main, "NO码", 23.8, 145.5, 48.9, 4.2},
    {"KPR_MC", S::Main, "开票人", 38.1, 153.5, 21.4, 4.2},
    {"FHR", S::Main, "复核人名称", 112.2, 153.5, 21.4, 4.2},
    {"YWY", S::Main, "业务员名称", 173.6, 153.5, 21.4, 4.2},
    {"SKFDZ", S::Main, "收款单位地址", 38.6, 160.1, 63.8, 4.2},
    {"GSWZ", S::Main, "公司网址", 109.8, 160.1, 53.2, 4.2},
    {"KFDH", S::Main, "客服电话", 175.7, 160.1, 40.5, 4.2},
};

// Default margins; the insurance layout passes {5, 2, 10, 10} instead.
constexpr PageMarginsMm Tens{10, 10, 10, 10};

// Each entry gives a name, kind codes (the same ones as the full-invoice layouts, told apart by
// LayoutFamily), a settings caption, paper size in mm, margins, the main select list and the
// detail query. The detail query binds :A1 to KPJL_LSH, as IssueMainQuery does, and its column
// names are the List and FirstRow boxes' fields.
const std::array<PrintLayout, 4> Layouts{{
    {"TFormTYFSetPrint", LayoutFamily::Issue, {"0000011"}, "通用发票打印设置", 241.04, 177.8, Tens, GeneralColumns,
     "SELECT 项目名称,金额,备注 FROM  澜州省税收通用发票明细 WHERE 开票记录流水号=:A1 ", {General}},
    {"TFormJZYSetPrint", LayoutFamily::Issue, {"0002011"}, "建安发票打印设置", 241.0, 177.8, Tens,
     ConstructionColumns,
     "SELECT 项目名称,项目编号,结算项目,金额,完税证号 FROM 澜州省建筑安装业发票明细 WHERE 开票记录流水号=:A1 ",
     {Construction}},
    {"TFormSellSetPrint", LayoutFamily::Issue, {"0009011"}, "销售发票打印设置", 241.0, 177.8, Tens, GeneralColumns,
     "SELECT 项目名称,项目编号,不动产楼牌号,建筑面积,单价,金额,税款性质 FROM  澜州省销售不动产业发票明细 "
     "WHERE 开票记录流水号=:A1 ",
     {RealEstate}},
    {"TFormBxySetPrint", LayoutFamily::Issue, {"0003011", "0003012"}, "保险业发票打印设置", 240.0, 177.8,
     {5, 2, 10, 10}, InsuranceColumns,
     "SELECT  承保险种,保单（批）号,说明,金额,款项性质  FROM  澜州省保险业统一网络发票明细 WHERE 开票记录流水号=:A1 ",
     {Insurance}},
}};

} // namespace

// The span views a namespace-scope array and stays valid for the program's life.
std::span<const PrintLayout> IssueLayouts()
{
    return Layouts;
}

} // namespace kvnt
