// The seven layouts that draw a whole invoice (frame, captions and data) for an invoice that
// has been verified. Every part fits the 241.0 × 160.8 mm page of the verification preview.
#include "printing/PrintLayout.h"

#include <array>

namespace kvnt {
namespace {

using S = BoxSource;
using R = BoxRule;
using A = BoxAlign;
using F = BoxFont;

// Frame width in mm. Common draws the outer box as horizontal rules at 17 and 121 and as vertical
// rules at x 0 and x Width, each 104 mm long from 17. A Line with height 0 is horizontal and one
// with width 0 is vertical. Text boxes give left, top, width and height in mm.
constexpr double Width = 220.0;

// Each TITLE expands to a one-box array, so a layout can list its heading as a part beside Common
// and its band. The box is a fixed text across the whole width at the top of the page, 7 mm high
// and centred, above the frame that starts at 17.
#define TITLE(name, text) const LayoutBox name[] = {{"TITLE", S::Fixed, text, 0, 0, Width, 7, R::AsStored, A::Centre, F::Title}}
TITLE(TitleGeneral, "澜州省地方税务局通用网络发票 发  票  联");
TITLE(TitleConstruction, "建 筑 业 统 一 网 络 发 票  发 票 联");
TITLE(TitleRealEstate, "销 售 不 动 产 统 一 网 络 发 票  发  票  联");
TITLE(TitleInsurance, "澜 州 省 保 险 业 统 一 网 络 发 票 发  票  联");
// Each of the seven title arrays goes into exactly one layout of the table below; insurance has no
// on-behalf title.
TITLE(TitleGeneralOnBehalf, "澜州省地方税务局通用网络代开发票 ");
TITLE(TitleConstructionOnBehalf, "建 筑 业 统 一 网 络 代 开 发 票 ");
TITLE(TitleRealEstateOnBehalf, "销 售 不 动 产 统 一 网 络 代 开 发 票  ");
#undef TITLE

// Frame, codes, parties, totals and signatures: the same on every paper invoice. The detail
// band between 73 and 101 mm belongs to the kind.
const LayoutBox Common[] = {
    {"YS_FP_DM", S::Main, "YS_FP_DM", 2, 8, 40, 4.2},
    {"YS_FP_HM", S::Main, "YS_FP_HM", 2, 12.5, 40, 4.2},
    {"", S::Fixed, "发票代码", 150, 8, 18, 4.2},
    {"JD_FP_DM", S::Main, "JD_FP_DM", 168, 8, 40, 4.2},
    {"", S::Fixed, "发票号码", 150, 12.5, 18, 4.2},
    {"JD_FP_HM", S::Main, "JD_FP_HM", 168, 12.5, 40, 4.2},
    {"", S::Line, "", 0, 17, Width, 0},
    {"", S::Line, "", 0, 121, Width, 0},
    {"", S::Line, "", 0, 17, 0, 104},
    {"", S::Line, "", Width, 17, 0, 104},
    {"", S::Fixed, "密  码  区", 1, 18, 25, 4.2, R::AsStored, A::Left, F::Caption},
    {"FWM", S::Main, "FWM", 2, 23, 76, 23, R::AntiCounterfeit},
    {"", S::Line, "", 80, 17, 0, 30},
    {"", S::Fixed, "二  维  码", 81, 18, 25, 4.2, R::AsStored, A::Left, F::Caption},
    {"code", S::CodePicture, "", 100, 18.5, 28, 28},
    {"", S::Line, "", 135, 17, 0, 30},
    {"", S::Fixed, "企  业  文  化", 136, 18, 30, 4.2, R::AsStored, A::Left, F::Caption},
    {"GGY", S::Main, "GGY", 140, 23, 76, 23, R::Advert, A::Centre},
    {"", S::Line, "", 0, 47, Width, 0},
    {"", S::Fixed, "查 询 码", 1, 48, 25, 4.2, R::AsStored, A::Left, F::Caption},
    {"CXM", S::Main, "CXM", 28, 48, 80, 4.2, R::QueryCode},
    {"", S::Line, "", 0, 53, Width, 0},
    {"", S::Fixed, "付款方名称", 1, 54, 25, 4.2, R::AsStored, A::Left, F::Caption},
    {"FKF_MC", S::Main, "FKF_MC", 28, 54, 85, 8.5},
    {"", S::Line, "", 115, 53, 0, 20},
    {"", S::Fixed, "身份证号/组织机构 代码/纳税人识别号", 116, 53.7, 31, 9, R::AsStored, A::Left, F::Caption},
    {"FKF_ZJHM", S::Main, "FKF_ZJHM", 148, 54, 45, 4.2},
    {"", S::Line, "", 0, 63, Width, 0},
    {"", S::Fixed, "收款方名称", 1, 64, 25, 4.2, R::AsStored, A::Left, F::Caption},
    {"NSR_MC", S::Main, "NSR_MC", 28, 64, 85, 8.5},
    {"", S::Fixed, "身份证号/组织机构 代码/纳税人识别号", 116, 63.7, 31, 9, R::AsStored, A::Left, F::Caption},
    {"NSRSBH", S::Main, "NSRSBH", 148, 64, 45, 4.2},
    {"", S::Line, "", 0, 73, Width, 0},
    {"STAMP", S::Main, "FPZT", 40, 80, 140, 20, R::Status, A::Centre, F::Stamp},
    {"", S::Line, "", 0, 101, Width, 0},
    {"", S::Fixed, "合计金额（元）（大写）", 1, 102, 40, 4.2, R::AsStored, A::Left, F::Caption},
    {"", S::Fixed, "⊕", 42, 102, 4.0, 3.7, R::AsStored, A::Right, F::Sign},
    {"JEDX", S::Main, "JEDX", 47, 102, 80, 4.2},
    {"", S::Fixed, "￥", 150, 102, 4.0, 3.7, R::AsStored, A::Right, F::Sign},
    {"JEXX", S::Main, "JEXX", 155, 102, 40, 4.2, R::TwoDecimals},
    {"", S::Line, "", 0, 107, Width, 0},
    {"", S::Fixed, "主管税务 机关及代码", 1, 108, 17, 9, R::AsStored, A::Left, F::Caption},
    {"SWJG_MC", S::Main, "SWJG_MC", 22, 108, 70, 8},
    {"SWJG_DM", S::Main, "SWJG_DM", 22, 116, 70, 4.2},
    {"", S::Line, "", 95, 107, 0, 14},
    {"", S::Fixed, "NO.", 96, 108, 10, 4.2, R::AsStored, A::Left, F::Caption},
    {"NOM", S::Main, "NOM", 106, 108, 50, 4.2},
    {"", S::Line, "", 160, 107, 0, 14},
    {"", S::Fixed, "开票单位签章", 161, 108, 30, 4.2, R::AsStored, A::Left, F::Caption},
    {"", S::Fixed, "开票人", 0, 122, 12, 4.2, R::AsStored, A::Left, F::Caption},
    {"KPR", S::Main, "KPR", 13, 122, 30, 4.2},
    {"", S::Fixed, "开票日期", 150, 122, 16, 4.2, R::AsStored, A::Left, F::Caption},
    {"KP_RQ", S::Main, "KP_RQ", 167, 122, 30, 4.2},
    {"NOTE", S::Fixed, "提示：离线扫码，发票状态不能显示（正常、作废、红字）", 0, 132, Width, 4.2, R::AsStored,
     A::Left, F::Note},
};

// Column captions sit in 73..84, the columns' data below them.
#define CAPTION(text, left, width) {"", S::Fixed, text, (left) + 0.5, 73.5, (width) - 1, 10.5, R::AsStored, A::Centre, F::Caption}
// CAPTION insets its text 0.5 mm inside the column [left, left + width] and fills 73.5 to 84. For
// example, CAPTION("金额", 110, 40) gives a box at 110.5 that is 39 wide and ends at 149.5, between
// the rules at 110 and 150. A column rule drops from the band's top line at 73 for 28 mm, ending
// on Common's rule at 101.
#define COLUMN_RULE(left) {"", S::Line, "", left, 73, 0, 28}
// Separates captions from data at 84.5 across the full width. The real-estate bands draw a split
// rule instead.
constexpr LayoutBox HeaderRule{"", S::Line, "", 0, 84.5, Width, 0};
// Data start 1 mm under the header rule. Data boxes sit 2 mm inside their column and are 4 mm
// narrower; for example, General's item column 0..110 holds XM_MC at 2 with width 106.
constexpr double DataTop = 85.5;
// At 15 mm high the data end at 100.5, half a millimetre above the totals rule at 101. Insurance
// rows are 9.5 mm instead (85.5 to 95), leaving room for a rule at 95.5 and a tax and late-fee row
// at 96.3. That band also fills the gap between Common's issuer (0..43) and date (150..197) at 122
// with reviewer and agent, and adds a line at 127.
constexpr double DataHeight = 15;

// XM_MC and the amount are List boxes, while BZ reads the remark of the main row. The amount box
// is named JEXX_LIST but reads field JEXX, unlike Common's JEXX box, which prints the main row's
// total.
const LayoutBox GeneralBand[] = {
    CAPTION("项           目", 0, 110), COLUMN_RULE(110), CAPTION("金额", 110, 40), COLUMN_RULE(150),
    CAPTION("备注", 150, 70), HeaderRule,
    {"XM_MC", S::List, "XM_MC", 2, DataTop, 106, DataHeight},
    {"JEXX_LIST", S::List, "JEXX", 112, DataTop, 36, DataHeight, R::TwoDecimals},
    {"BZ", S::Main, "BZ", 152, DataTop, 66, DataHeight},
};

// Narrows the item and amount columns to make room for tax-rate/amount and tax-certificate
// columns, both read from the main row rather than the details.
const LayoutBox GeneralOnBehalfBand[] = {
    CAPTION("项           目", 0, 80), COLUMN_RULE(80), CAPTION("金额", 80, 30), COLUMN_RULE(110),
    CAPTION("税率、税额", 110, 30), COLUMN_RULE(140), CAPTION("完税证号码", 140, 35), COLUMN_RULE(175),
    CAPTION("备注", 175, 45), HeaderRule,
    {"XM_MC", S::List, "XM_MC", 2, DataTop, 76, DataHeight},
    {"JEXX_LIST", S::List, "JEXX", 82, DataTop, 26, DataHeight, R::TwoDecimals},
    {"SEXX", S::Main, "SEXX", 112, DataTop, 26, DataHeight},
    {"WSZ_HM", S::Main, "WSZ_HM", 142, DataTop, 31, DataHeight},
    {"BZ", S::Main, "BZ", 177, DataTop, 41, DataHeight},
};

// The main-contractor flags beside both parties' ids.
const LayoutBox ContractorFlags[] = {
    {"", S::Line, "", 193.5, 53, 0, 20},
    {"", S::Fixed, "是否总包", 194, 54, 16, 4.2, R::AsStored, A::Left, F::Caption},
    {"FK_SFZB", S::Main, "FKF_BJ", 210, 54, 9, 4.2, R::YesNo, A::Centre},
    {"", S::Fixed, "是否总包", 194, 64, 16, 4.2, R::AsStored, A::Left, F::Caption},
    {"SK_SFZB", S::Main, "SKF_BJ", 210, 64, 9, 4.2, R::YesNo, A::Centre},
    {"", S::Fixed, "开票金额", 128, 102, 18, 4.2, R::AsStored, A::Left, F::Caption},
};

// Project name and number are FirstRow boxes, while settlement item, amount and certificate number
// are List boxes. Both construction layouts also add ContractorFlags. It cuts the id column of
// both party rows at 193.5, just past FKF_ZJHM's end at 193, for YesNo flags from FKF_BJ and
// SKF_BJ. It also captions the total at 128, between the capitals amount ending at 127 and the ￥
// at 150.
const LayoutBox ConstructionBand[] = {
    CAPTION("工程项目 名称", 0, 40), COLUMN_RULE(40), CAPTION("工程项目编号", 40, 35), COLUMN_RULE(75),
    CAPTION("结算项目", 75, 30), COLUMN_RULE(105), CAPTION("金额", 105, 30), COLUMN_RULE(135),
    CAPTION(" 完税证明号码  (代扣代缴税款)", 135, 85), HeaderRule,
    {"XM_MC", S::FirstRow, "XM_MC", 2, DataTop, 36, DataHeight},
    {"XM_BH", S::FirstRow, "XM_BH", 42, DataTop, 31, DataHeight},
    {"JSXM", S::List, "JSXM", 77, DataTop, 26, DataHeight},
    {"JEXX_LIST", S::List, "JEXX", 107, DataTop, 26, DataHeight, R::TwoDecimals},
    {"WSZ_HM", S::List, "WSZ_HM", 137, DataTop, 81, DataHeight},
};

// Adds a tax-rate/amount column read from the main row and narrows the others to fit 220 mm; the
// certificate column 160..220 stays a List box.
const LayoutBox ConstructionOnBehalfBand[] = {
    CAPTION("工程项目 名称", 0, 35), COLUMN_RULE(35), CAPTION("工程项目编号", 35, 30), COLUMN_RULE(65),
    CAPTION("结算项目", 65, 30), COLUMN_RULE(95), CAPTION("金额", 95, 30), COLUMN_RULE(125),
    CAPTION("税率、税额", 125, 35), COLUMN_RULE(160), CAPTION("完税凭证 号码", 160, 60), HeaderRule,
    {"XM_MC", S::FirstRow, "XM_MC", 2, DataTop, 31, DataHeight},
    {"XM_BH", S::FirstRow, "XM_BH", 37, DataTop, 26, DataHeight},
    {"JSXM", S::List, "JSXM", 67, DataTop, 26, DataHeight},
    {"JEXX_LIST", S::List, "JEXX", 97, DataTop, 26, DataHeight, R::TwoDecimals},
    {"SEXX", S::Main, "SEXX", 127, DataTop, 31, DataHeight},
    {"WSZ_HM", S::List, "WSZ_HM", 162, DataTop, 56, DataHeight},
};

// The payment-kind caption reads down the column ("款项性质"), one choice a line, before the values.
#define PAYMENT_KINDS(left)                                                                      \
    {"", S::Fixed, "款1.预售定金", (left) + 0.5, 74, 25, 3.5, R::AsStored, A::Left, F::Small},      \
        {"", S::Fixed, "项2.预收购房款", (left) + 0.5, 77.5, 25, 3.5, R::AsStored, A::Left, F::Small}, \
        {"", S::Fixed, "性3.售房款", (left) + 0.5, 81, 25, 3.5, R::AsStored, A::Left, F::Small},       \
        {"", S::Fixed, "质4.其它（请注明）", (left) + 0.5, 84.5, 25, 3.5, R::AsStored, A::Left, F::Small}
constexpr std::string_view AreaCaption = "建筑面积( ) 套内面积( ) (单位：㎡)";
constexpr std::string_view PriceCaption = "单价 (单位 ： 元/㎡)";

// The header rule is drawn as two pieces, 0..148 and 198..220, leaving the payment-kind column
// 148..198 open for its stacked choices.
const LayoutBox RealEstateBand[] = {
    CAPTION("不动产项目 名称", 0, 26), COLUMN_RULE(26), CAPTION("不动产项目编号", 26, 26), COLUMN_RULE(52),
    CAPTION("销售不动产 楼牌号", 52, 24), COLUMN_RULE(76), CAPTION(AreaCaption, 76, 26), COLUMN_RULE(102),
    CAPTION(PriceCaption, 102, 22), COLUMN_RULE(124), CAPTION("金额", 124, 24), COLUMN_RULE(148),
    PAYMENT_KINDS(148), COLUMN_RULE(198), CAPTION("备注", 198, 22),
    {"", S::Line, "", 0, 84.5, 148, 0}, {"", S::Line, "", 198, 84.5, 22, 0},
    {"XM_MC", S::FirstRow, "XM_MC", 1, DataTop, 24, DataHeight},
    {"XM_BH", S::FirstRow, "XM_BH", 27, DataTop, 24, DataHeight},
    {"BDCLPH", S::FirstRow, "BDCLPH", 53, DataTop, 22, DataHeight},
    {"JZMJ", S::List, "JZMJ", 77, DataTop, 24, DataHeight},
    {"DJ", S::List, "DJ", 103, DataTop, 20, DataHeight},
    {"JEXX_LIST", S::List, "JEXX", 125, DataTop, 22, DataHeight, R::TwoDecimals},
    {"KXXZ", S::List, "KXXZ", 174, DataTop, 23.5, DataHeight},
    {"BZ", S::Main, "BZ", 199, DataTop, 20, DataHeight},
};

// Fits eight columns plus payment kinds into the same 220 mm, so columns shrink to 18–22 mm. The
// kinds column moves to 156..202 and the header rule splits at those edges. Tax and certificate
// values read the main row.
const LayoutBox RealEstateOnBehalfBand[] = {
    CAPTION("不动产项目 名称", 0, 22), COLUMN_RULE(22), CAPTION("不动产项目编号", 22, 20), COLUMN_RULE(42),
    CAPTION("销售不动产 楼牌号", 42, 20), COLUMN_RULE(62), CAPTION(AreaCaption, 62, 22), COLUMN_RULE(84),
    CAPTION(PriceCaption, 84, 18), COLUMN_RULE(102), CAPTION("金额", 102, 18), COLUMN_RULE(120),
    CAPTION("税率、税额", 120, 18), COLUMN_RULE(138), CAPTION("完税凭证 号码", 138, 18), COLUMN_RULE(156),
    PAYMENT_KINDS(156), COLUMN_RULE(202), CAPTION("备注", 202, 18),
    {"", S::Line, "", 0, 84.5, 156, 0}, {"", S::Line, "", 202, 84.5, 18, 0},
    {"XM_MC", S::FirstRow, "XM_MC", 1, DataTop, 20, DataHeight},
    {"XM_BH", S::FirstRow, "XM_BH", 23, DataTop, 18, DataHeight},
    {"BDCLPH", S::FirstRow, "BDCLPH", 43, DataTop, 18, DataHeight},
    {"JZMJ", S::List, "JZMJ", 63, DataTop, 20, DataHeight},
    {"DJ", S::List, "DJ", 85, DataTop, 16, DataHeight},
    {"JEXX_LIST", S::List, "JEXX", 103, DataTop, 16, DataHeight, R::TwoDecimals},
    {"SEXX", S::Main, "SEXX", 121, DataTop, 16, DataHeight},
    {"WSZ_HM", S::Main, "WSZ_HM", 139, DataTop, 16, DataHeight},
    {"KXXZ", S::List, "KXXZ", 182, DataTop, 19.5, DataHeight},
    {"BZ", S::Main, "BZ", 203, DataTop, 16, DataHeight},
};
#undef PAYMENT_KINDS

// Insurance: narrower detail rows, then the collected vehicle tax and late fee, and below the
// frame the reviewer, the agent and the insurer's address, web site and telephone.
const LayoutBox InsuranceBand[] = {
    CAPTION("承保险种", 0, 60), COLUMN_RULE(60), CAPTION("保单（批）号", 60, 50), COLUMN_RULE(110),
    CAPTION("金额（元）", 110, 30), COLUMN_RULE(140), CAPTION("说 明", 140, 50), COLUMN_RULE(190),
    CAPTION("备注", 190, 30), HeaderRule,
    {"CBXZ", S::List, "CBXZ", 2, DataTop, 56, 9.5},
    {"BDH", S::List, "BDH", 62, DataTop, 46, 9.5},
    {"JE", S::List, "JE", 112, DataTop, 26, 9.5, R::TwoDecimals},
    {"SM", S::List, "SM", 142, DataTop, 46, 9.5},
    {"BZ", S::Main, "BZ", 192, DataTop, 26, 9.5},
    {"", S::Line, "", 0, 95.5, Width, 0},
    {"", S::Fixed, "代收车船税（小写）", 1, 96.3, 35, 4.2, R::AsStored, A::Left, F::Caption},
    {"", S::Fixed, "￥", 37, 96.3, 4.0, 3.7, R::AsStored, A::Right, F::Sign},
    {"DSCCS_JE", S::Main, "DSCCS_JE", 42, 96.3, 40, 4.2},
    {"", S::Fixed, "滞纳金（小写）", 110, 96.3, 30, 4.2, R::AsStored, A::Left, F::Caption},
    {"", S::Fixed, "￥", 141, 96.3, 4.0, 3.7, R::AsStored, A::Right, F::Sign},
    {"ZNJ_JE", S::Main, "ZNJ_JE", 146, 96.3, 40, 4.2},
    {"", S::Fixed, "复核人", 50, 122, 12, 4.2, R::AsStored, A::Left, F::Caption},
    {"FHR_MC", S::Main, "FHR_MC", 62, 122, 30, 4.2},
    {"", S::Fixed, "业务员", 95, 122, 12, 4.2, R::AsStored, A::Left, F::Caption},
    {"YWY_MC", S::Main, "YWY_MC", 107, 122, 35, 4.2},
    {"", S::Fixed, "收款方单位地址", 0, 127, 28, 4.2, R::AsStored, A::Left, F::Caption},
    {"SKDWDZ", S::Main, "SKDWDZ", 28, 127, 70, 4.2},
    {"", S::Fixed, "公司网址", 100, 127, 16, 4.2, R::AsStored, A::Left, F::Caption},
    {"GSWZ", S::Main, "GSWZ", 116, 127, 45, 4.2},
    {"", S::Fixed, "客服电话", 163, 127, 16, 4.2, R::AsStored, A::Left, F::Caption},
    {"KFDH", S::Main, "KFDH", 180, 127, 40, 4.2},
};
#undef CAPTION
#undef COLUMN_RULE

// Every full-invoice layout uses 10 mm margins on all sides.
constexpr PageMarginsMm Tens{10, 10, 10, 10};

// Each layout pairs a name with the kind codes it serves (the insurance one serves two) and a 297
// × 210 mm page, except TDK_XSBDC's 297.1 × 198.2. Its parts are a title, Common, the kind's band
// and, for both construction layouts, ContractorFlags. The empty strings stand where issue layouts
// carry a settings caption, main columns and a detail query. These layouts draw a record built by
// FullInvoiceRecord instead.
const std::array<PrintLayout, 7> Layouts{{
    {"TFormTYFPrint", LayoutFamily::FullInvoice, {"0000011"}, "", 297, 210, Tens, "", "",
     {TitleGeneral, Common, GeneralBand}},
    {"TFormPeferctPrint", LayoutFamily::FullInvoice, {"0002011"}, "", 297, 210, Tens, "", "",
     {TitleConstruction, Common, ConstructionBand, ContractorFlags}},
    {"TFormPerfectSellPrint", LayoutFamily::FullInvoice, {"0009011"}, "", 297, 210, Tens, "", "",
     {TitleRealEstate, Common, RealEstateBand}},
    {"TFormPerfectBxyPrint", LayoutFamily::FullInvoice, {"0003011", "0003012"}, "", 297, 210, Tens, "", "",
     {TitleInsurance, Common, InsuranceBand}},
    {"TDK_TYFWY", LayoutFamily::FullInvoice, {"0000010"}, "", 297, 210, Tens, "", "",
     {TitleGeneralOnBehalf, Common, GeneralOnBehalfBand}},
    {"TDK_JZYPrint", LayoutFamily::FullInvoice, {"0002010"}, "", 297, 210, Tens, "", "",
     {TitleConstructionOnBehalf, Common, ConstructionOnBehalfBand, ContractorFlags}},
    {"TDK_XSBDC", LayoutFamily::FullInvoice, {"0009010"}, "", 297.1, 198.2, Tens, "", "",
     {TitleRealEstateOnBehalf, Common, RealEstateOnBehalfBand}},
}};

} // namespace

// The span views the namespace-scope array, which lives for the whole program, so callers may keep
// it.
std::span<const PrintLayout> FullInvoiceLayouts()
{
    return Layouts;
}

} // namespace kvnt
