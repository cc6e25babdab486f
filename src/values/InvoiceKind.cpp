/*
 * A fixed table of invoice kinds with lookups by kind code. InvoiceKinds exposes the whole table,
 * and FindKind scans it in order for an exact code match. KindName returns the matching row's
 * name, or an empty text when no row matches; the null-page row's name is also empty.
 */
#include "values/InvoiceKind.h"

#include <algorithm>
#include <array>

namespace kvnt {
namespace {

// The two insurance kinds share this one local detail table.
constexpr const char* InsuranceDetails = "澜州省保险业统一网络发票明细";

// The two insurance rows point at each other through otherPart and share page, tables and layouts.
// They differ only in code, name, title and fixed key. The null-page row has an empty local detail
// table, so Issuable is false for it.
const std::array<InvoiceKind, 6> Kinds{{
    {kind::General, "澜州省地方税务局通用网络发票", KindFamily::General, "TPTZKP",
     "澜 州 省 地 方 税 务 局 通 用 网 络 发 票", "澜州省税收通用发票明细", "T_KVNT_TYFWYMX_", "", "PTUint",
     "通用发票打印设置", "TFormTYFSetPrint", "TFormTYFPrint", "", 4},
    {kind::Construction, "建筑业统一网络发票", KindFamily::Construction, "TJZYZKP", "建 筑 业 统 一 网 络 发 票",
     "澜州省建筑安装业发票明细", "T_KVNT_JZAZYFPMX_", "202", "JZYUnit", "建安发票打印设置", "TFormJZYSetPrint",
     "TFormPeferctPrint", "", 4},
    {kind::RealEstate, "销售不动产统一网络发票", KindFamily::RealEstate, "TXSBDCZKP",
     "销 售 不 动 产 统 一 网 络 发 票", "澜州省销售不动产业发票明细", "T_KVNT_XSBDCFPMX_", "902", "XSUint",
     "销售发票打印设置", "TFormSellSetPrint", "TFormPerfectSellPrint", "", 4},
    {kind::InsuranceTwoPart, "澜州省保险业统一网络发票（两联）", KindFamily::Insurance, "BXYFPKP",
     "澜 州 省 保 险 业 统 一 网 络 发 票（两联）", InsuranceDetails, "T_KVNT_BXYMX_", "311", "XSUint",
     "保险业发票打印设置", "TFormBxySetPrint", "TFormPerfectBxyPrint", kind::InsuranceOnePart, 3},
    {kind::InsuranceOnePart, "澜州省保险业统一网络发票（单联）", KindFamily::Insurance, "BXYFPKP",
     "澜 州 省 保 险 业 统 一 网 络 发 票（单联）", InsuranceDetails, "T_KVNT_BXYMX_", "312", "XSUint",
     "保险业发票打印设置", "TFormBxySetPrint", "TFormPerfectBxyPrint", kind::InsuranceTwoPart, 3},
    {kind::FreightNullPage, "", KindFamily::None, "SHOWNULLPAGE", "货物运输自开发票", "", "", "", "", "", "", "", "",
     0},
}};

} // namespace

std::span<const InvoiceKind> InvoiceKinds()
{
    return Kinds;
}

const InvoiceKind* FindKind(std::string_view code)
{
    const auto it = std::find_if(Kinds.begin(), Kinds.end(), [&](const InvoiceKind& k) { return k.code == code; });
    return it == Kinds.end() ? nullptr : &*it;
}

std::string KindName(std::string_view code)
{
    const InvoiceKind* kind = FindKind(code);
    return kind ? std::string(kind->name) : std::string();
}

} // namespace kvnt
