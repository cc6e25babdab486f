/*
 * Holds the table of the four processing windows and looks rows up in it. Each row gives a
 * window's name, its kind codes, title, shown line count, detail columns, extra main fields,
 * result texts, void failure handling, drawer look and void reason limit. ProcessingKindFor
 * returns the first row whose kinds hold the code. KindTitle uses a row's own title, or for the
 * row with an empty title picks one of two fixed titles by kind code.
 */
#include "aftercare/ProcessingKind.h"

#include <algorithm>
#include <array>

namespace kvnt {
namespace {

using W = ExtraWidget;

constexpr std::string_view OpeningFailed = "★开票失败！  --";
constexpr std::string_view OpeningFault = "★开票异常！  --";
constexpr std::string_view Opened = "★开票成功！  --";

// Fields are positional in ProcessingKind's order. Only the last row has an empty title and two
// kind codes; its extras with an attribute get red-letter lists of remembered values.
const std::array<ProcessingKind, 4> Kinds{{
    {"TFormTYFPZFHZ",
     {"0000011"},
     "澜 州 省 地 方 税 务 局 通 用 网 络 发 票",
     4,
     {{"XM_MC", "项  目"}, {"JEXX", "金  额", false, true}},
     {{"BZ", "备  注", W::Memo}},
     OpeningFailed,
     Opened,
     false,
     VoidDrawer::GreyNoExit,
     0},
    {"TFormJZYZFHZ",
     {"0002011"},
     "建 筑 业 统 一 网 络 发 票",
     4,
     {{"XM_MC", "工程项目名称", true},
      {"XM_BH", "工程项目编号", true},
      {"JSXM", "结算项目"},
      {"JEXX", "金  额", false, true},
      {"WSZ_HM", "完税证明号码"}},
     {{"FKF_BJ", "付款方是否总包", W::YesNo}, {"SKF_BJ", "收款方是否总包", W::YesNo}},
     "★保存失败！  --",
     "★保存成功！  --",
     true,
     VoidDrawer::Grey,
     200},
    {"TFormXSFPCL",
     {"0009011"},
     "销 售 不 动 产 统 一 网 络 发 票",
     4,
     {{"XM_MC", "不动产项目名称", true},
      {"XM_BH", "不动产项目编号", true},
      {"BDCLPH", "楼牌号", true},
      {"JZMJ", "面积(㎡)"},
      {"DJ", "单价(元/㎡)"},
      {"JEXX", "金  额", false, true},
      {"KXXZ", "款项性质"}},
     {{"BZ", "备  注", W::Memo}},
     OpeningFault,
     Opened,
     false,
     VoidDrawer::Grey,
     200},
    {"TFormBXYFPCL",
     {"0003011", "0003012"},
     "",
     3,
     {{"CBXZ", "承保险种"}, {"BDH", "保单（批）号"}, {"JE", "金额（元）", false, true}, {"SM", "说  明"}},
     {{"FHR_MC", "复核人", W::Text, "A"},
      {"YWY_MC", "业务员", W::Text, "B"},
      {"SKDWDZ", "收款单位地址", W::Text, "D"},
      {"GSWZ", "公司网址", W::Text, "E"},
      {"KFDH", "客服电话", W::Text, "F"},
      {"BZ", "备  注", W::Memo},
      {"DSCCS_JE", "代收车船税", W::NegatedAmount},
      {"ZNJ_JE", "滞纳金", W::NegatedAmount}},
     OpeningFault,
     Opened,
     false,
     VoidDrawer::GreyDisabled,
     200},
}};

} // namespace

std::span<const ProcessingKind> ProcessingKinds()
{
    return Kinds;
}

const ProcessingKind* ProcessingKindFor(std::string_view kindCode)
{
    // A linear search; a kind code that no row lists gives nullptr.
    for (const ProcessingKind& kind : Kinds)
        if (std::find(kind.kinds.begin(), kind.kinds.end(), kindCode) != kind.kinds.end())
            return &kind;
    return nullptr;
}

std::string_view KindTitle(const ProcessingKind& processing, std::string_view kindCode)
{
    if (!processing.title.empty())
        return processing.title;
    // Only "0003012" gets the single-copy title; any other code reaching here, "0003011" included,
    // gets the two-copy one.
    return kindCode == "0003012" ? "澜 州 省 保 险 业 统 一 网 络 发 票（单联）"
                                 : "澜 州 省 保 险 业 统 一 网 络 发 票（两联）";
}

} // namespace kvnt
