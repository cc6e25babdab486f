/*
 * Describes each page of the issuing screen as data: control names, captions, key filters, leave
 * rules, and the draft member each field or column writes into. MakePages builds the online rows
 * once, into the static list behind IssuingPages. MakeOfflinePages copies that list and swaps in
 * the offline separator filters, and IdentityNumber for the insurance payer id. It also drops
 * radio groups from the clear list, stops clearing the advert and turns on NO. part-two padding.
 * FilterAccepts judges one code point, and FilterText applies it across UTF-8 text. Lookups by
 * type or kind search the online list only.
 */
#include "invoicing/PageFields.h"

#include "values/InvoiceKind.h"

#include <stdexcept>
#include <string_view>

namespace kvnt {

namespace {

// Text is the online default for names and texts; OfflineField later turns it into
// NoKeySeparators.
constexpr FieldFilter Text = FieldFilter::NoMarkup;
constexpr FieldFilter Money = FieldFilter::Money;

using Draft = std::string InvoiceDraft::*;
using LineDraft = std::string DraftLine::*;

PageField Edit(const char* name, const char* caption, int maxLength, Draft draft, FieldFilter filter = Text)
{
    return {name, caption, FieldKind::Edit, maxLength, filter, LeaveRule::None, {}, draft};
}

// The Money filter and Money leave rule go together: only digits, space and "." get in, and the
// text is rewritten when the user leaves the field.
PageField MoneyEdit(const char* name, const char* caption, int maxLength, Draft draft)
{
    return {name, caption, FieldKind::Edit, maxLength, Money, LeaveRule::Money, {}, draft};
}

PageField Combo(const char* name, const char* caption, int maxLength, Draft draft)
{
    return {name, caption, FieldKind::Combo, maxLength, Text, LeaveRule::None, {}, draft};
}

// maxLength 0 means no limit, and no filter applies because the value comes from the list; `shown`
// stays null when only the key goes to the draft.
PageField Lookup(const char* name, const char* caption, Draft key, Draft shown = nullptr)
{
    return {name, caption, FieldKind::Lookup, 0, FieldFilter::None, LeaveRule::None, {}, key, shown};
}

// Every remarks memo has the same caption, writes InvoiceDraft::BZ and uses the Wrap24 leave rule;
// only the length and filter differ by page.
PageField Remarks(const char* name, int maxLength, FieldFilter filter)
{
    return {name, "备    注", FieldKind::Memo, maxLength, filter, LeaveRule::Wrap24, {}, &InvoiceDraft::BZ};
}

PageField Radio(const char* name, const char* caption, std::vector<std::string> options, Draft draft)
{
    return {name, caption, FieldKind::Radio, 0, FieldFilter::None, LeaveRule::None, std::move(options), draft};
}

LineColumn Column(const char* prefix, const char* caption, LineRole role, int maxLength, int stretch,
                  LineDraft draft)
{
    // The filter comes from the role: Amount, Area and Price columns get Money (the real-estate
    // "MJ" column, for example), and every other role gets NoMarkup.
    const FieldFilter filter = role == LineRole::Amount || role == LineRole::Area || role == LineRole::Price
                                   ? Money
                                   : Text;
    return {prefix, caption, role, maxLength, filter, stretch, draft};
}

// The payer name and id of every page go to the same draft fields.
PageField PayerName(const char* name, int maxLength)
{
    return Combo(name, "付款方名称", maxLength, &InvoiceDraft::FKF_MC);
}

PageField PayerId(const char* name, const char* caption)
{
    // No filter and at most 18 characters; offline, the insurance page narrows this to
    // IdentityNumber.
    return Edit(name, caption, 18, &InvoiceDraft::FKF_ZJHM, FieldFilter::None);
}

const char* const PayerIdCaption = "付款方身份证号/组织机构代码/纳税人识别号";

// The push order is the order the screen searches for a page to show, so the empty page must stay
// last.
std::vector<PageFields> MakePages()
{
    std::vector<PageFields> pages;

    PageFields general;
    general.type = PageType::General;
    general.pageName = "TPTZKP";
    general.pageText = "澜州省地方税务局通用网络发票";
    general.kinds = {kind::General};
    general.no1 = "FWYNO1";
    general.no2 = "FWYNO2";
    general.no3 = "FWYNO3";
    general.payerName = PayerName("ComboBox2", 104);
    general.payerId = PayerId("VildateEdit", "付款方证件号码");
    general.headFields = {Lookup("DBLookupComboBox2", "行    业", &InvoiceDraft::HY_DM),
                          Lookup("DBLookupComboBox1", "细化行业", &InvoiceDraft::HYMX_DM, &InvoiceDraft::HYMX_MC)};
    // The industry-name column has no DraftLine member, so nothing is written into the draft line
    // through it.
    general.columns = {Column("XMMM", "行    业", LineRole::IndustryName, 14, 2, nullptr),
                       Column("XM", "项    目", LineRole::Text, 46, 5, &DraftLine::XM),
                       Column("TYJE", "金额（元）", LineRole::Amount, 14, 2, &DraftLine::amount)};
    general.checkPrefix = "TYCheck";
    general.capitalsName = "FWYJEXXDX";
    general.totalName = "FWYJEXX";
    general.footFields = {Remarks("TYBZ1", 80, Text)};
    // Only the general page keeps its NO. after "清除输入"; every other page takes the default, First.
    general.numberOnClear = NumberOnClear::Keep;
    general.clearAlso = {"TYBZ1"};
    general.showFailure = "澜州省地方税收通用发票信息异常！";
    pages.push_back(general);

    PageFields construction;
    construction.type = PageType::Construction;
    construction.pageName = "TJZYZKP";
    construction.pageText = "建筑业统一网络发票";
    construction.kinds = {kind::Construction};
    construction.no1 = "JZYNO1";
    construction.no2 = "JZYNO2";
    construction.no3 = "JZYNO3";
    construction.payerName = PayerName("ComboBox3", 100);
    construction.payerId = PayerId("Edit2", PayerIdCaption);
    construction.headFields = {Edit("GCXMMC", "工程项目名称", 112, &InvoiceDraft::XM_MC),
                               Edit("GCXMBH", "工程项目编号", 20, &InvoiceDraft::XM_BH)};
    construction.columns = {Column("JSXM", "结算项目", LineRole::Text, 14, 3, &DraftLine::JSXM),
                            Column("WSZH", "完税凭证号码", LineRole::Text, 18, 3, &DraftLine::WSZ_HM),
                            Column("JE", "金额（元）", LineRole::Amount, 14, 2, &DraftLine::amount)};
    construction.checkPrefix = "JZCheck";
    construction.capitalsName = "JZYJEHJDX";
    construction.totalName = "JZYJEXX";
    construction.footFields = {Radio("RadioGroupZBR", "是否为总包人", {"否", "是"}, &InvoiceDraft::FKF_BJ),
                               Radio("RadioGroupFBR", "是否为分包人", {"否", "是"}, &InvoiceDraft::SKF_BJ)};
    construction.clearAlso = {"GCXMMC", "GCXMBH", "RadioGroupZBR", "RadioGroupFBR"};
    construction.showFailure = "建筑业统一发票信息异常！";
    pages.push_back(construction);

    PageFields realEstate;
    realEstate.type = PageType::RealEstate;
    realEstate.pageName = "TXSBDCZKP";
    realEstate.pageText = "销售不动产统一网络发票";
    realEstate.kinds = {kind::RealEstate};
    realEstate.no1 = "BDCYNO1";
    realEstate.no2 = "BDCYNO2";
    realEstate.no3 = "BDCYNO3";
    realEstate.payerName = PayerName("ComboBox4", 104);
    realEstate.payerId = PayerId("Edit12", PayerIdCaption);
    realEstate.headFields = {Edit("BDCMC", "不动产项目名称", 56, &InvoiceDraft::XM_MC),
                             Edit("BDCBH", "不动产项目编号", 20, &InvoiceDraft::XM_BH),
                             Edit("XSLPH", "销售不动产楼牌号", 40, &InvoiceDraft::BDCLPH),
                             Radio("RadioGroupMJ", "面积种类", {"建筑面积（）", "套内面积（）"}, &InvoiceDraft::MJ_BJ)};
    realEstate.columns = {Column("MJ", "面积（平方米）", LineRole::Area, 10, 2, &DraftLine::JZMJ),
                          Column("DJ", "单价（元/平方米）", LineRole::Price, 10, 2, &DraftLine::DJ),
                          Column("XSJE", "金额（元）", LineRole::Amount, 14, 2, &DraftLine::amount),
                          Column("SKSX", "款项性质", LineRole::Nature, 20, 3, &DraftLine::KXXZ)};
    realEstate.checkPrefix = "XSCheck";
    realEstate.lockByDisabling = true;
    realEstate.capitalsName = "XSJEDX";
    realEstate.totalName = "XSJEXX";
    realEstate.footFields = {Remarks("BZ", 60, FieldFilter::NoMarkupNoEnter)};
    realEstate.clearAlso = {"BDCMC", "BDCBH", "XSLPH", "BZ"};
    realEstate.showFailure = "销售不动产统一发票信息异常！";
    pages.push_back(realEstate);

    PageFields insurance;
    insurance.type = PageType::Insurance;
    insurance.pageName = "BXYFPKP";
    insurance.pageText = "澜州省保险业统一网络发票";
    // Two kinds share this page, and the two-part kind is shown first.
    insurance.kinds = {kind::InsuranceTwoPart, kind::InsuranceOnePart};
    insurance.no1 = "BxyNO1";
    insurance.no2 = "BxyNO2";
    insurance.no3 = "BxyNO";
    insurance.payerName = PayerName("ComboBox5", 104);
    insurance.payerId = PayerId("Edit11", PayerIdCaption);
    insurance.columns = {Column("xz", "承保险种", LineRole::Text, 40, 2, &DraftLine::CBXZ),
                         Column("bdph", "保单（批）号", LineRole::Text, 30, 2, &DraftLine::BDH),
                         Column("sm", "说    明", LineRole::Text, 50, 3, &DraftLine::SM),
                         Column("bfje", "保费金额（元）", LineRole::Amount, 14, 2, &DraftLine::amount)};
    insurance.checkPrefix = "BXCheck";
    insurance.lockByDisabling = true;
    insurance.sumFields = {MoneyEdit("ccsje", "代收车船税", 13, &InvoiceDraft::DSCCS_JE),
                          MoneyEdit("znj", "滞纳金", 13, &InvoiceDraft::ZNJ_JE)};
    insurance.capitalsName = "bxfhj";
    insurance.totalName = "xxje";
    insurance.totalHidden = true;
    insurance.footFields = {Remarks("Memo3", 60, FieldFilter::NoMarkupNoEnter),
                            Radio("RadioGroupLianCi", "联次", {"两联", "单联"}, nullptr)};
    // Insurance takes its drawer from InsuranceExtraFields, and a taller window holds that panel
    // (768 against the default 730).
    insurance.usesToolbarDrawer = false;
    insurance.height = 768;
    insurance.clearAlso = {"ccsje", "znj", "Memo3"};
    // Only the online insurance page empties the advert on clear; MakeOfflinePages sets this back
    // to false on every page.
    insurance.clearEmptiesAdvert = true;
    insurance.showFailure = "保险业统一网络发票信息异常！";
    pages.push_back(insurance);

    PageFields empty;
    empty.type = PageType::Empty;
    empty.pageName = "SHOWNULLPAGE";
    empty.pageText = "货物运输自开发票";
    empty.kinds = {kind::FreightNullPage};
    // The empty page has no fields or columns, only this notice. It takes the freight kind and
    // every unknown kind code.
    empty.notice = {"对不起，由于您当前的开票信息不全，所以暂时不能开",
                    "具网络发票。",
                    "",
                    "造成此种情况的原因可能有：",
                    "",
                    "    ①.无网络发票的电子结存信息。由于您没有购买网络发票、",
                    "或者由于网络发票已经开完。若您是分用户首先必须由",
                    "您的主用户分配给您电子结存信息。",
                    "",
                    "    ②.无网络发票的限制开票金额信息。网络发票的现在开票",
                    "金额信息由主用户分配。获取网络发票的资格后，就可以",
                    "分配限制金额信息。"};
    pages.push_back(empty);
    return pages;
}

// Next code point of a UTF-8 text; invalid bytes come out as themselves.
char32_t NextCodePoint(const std::string& s, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes: 0xF0 and up three, 0xE0 two, 0xC0 one.
    // ASCII and stray continuation bytes count zero and come out as themselves.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text returns its lead byte alone and moves on by one
    // byte.
    if (extra > 0 && i + extra >= s.size()) {
        ++i;
        return lead;
    }
    // The mask keeps the lead byte's payload bits (0x1F, 0x0F, 0x07). For example, C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    return c;
}

} // namespace

bool FilterAccepts(FieldFilter filter, char32_t c)
{
    const bool digit = c >= U'0' && c <= U'9';
    switch (filter) {
    case FieldFilter::None:
        return true;
    case FieldFilter::Digits:
        return digit || c == U' ';
    case FieldFilter::Money:
        return digit || c == U' ' || c == U'.';
    case FieldFilter::NoMarkup:
        return c != U'&' && c != U'<' && c != U'>';
    case FieldFilter::NoMarkupNoEnter:
        return c != U'&' && c != U'<' && c != U'>' && c != U'\r' && c != U'\n';
    case FieldFilter::NoKeySeparators:
        // The offline separators; "#" is not among them and passes.
        return std::u32string_view(U"$%&<>@~").find(c) == std::u32string_view::npos;
    case FieldFilter::NoKeySeparatorsNoEnter:
        return std::u32string_view(U"$%&<>@~\r\n").find(c) == std::u32string_view::npos;
    case FieldFilter::IdentityNumber:
        // No space here, unlike Digits and Money.
        return digit || c == U'X' || c == U'x';
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// Keeps the original bytes of each accepted code point, so accepted characters keep their
// encoding. For example, NoMarkup on "A&B" gives "AB".
std::string FilterText(FieldFilter filter, const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t from = i;
        const char32_t c = NextCodePoint(utf8, i);
        if (FilterAccepts(filter, c))
            out.append(utf8, from, i - from);
    }
    return out;
}

const std::vector<PageFields>& IssuingPages()
{
    // Built once, on the first call, and shared by every later lookup.
    static const std::vector<PageFields> pages = MakePages();
    return pages;
}

PageField OfflineField(PageField field)
{
    // Only the two NoMarkup filters change; None, Digits, Money and IdentityNumber come through
    // unchanged in the returned copy.
    if (field.filter == FieldFilter::NoMarkup)
        field.filter = FieldFilter::NoKeySeparators;
    else if (field.filter == FieldFilter::NoMarkupNoEnter)
        field.filter = FieldFilter::NoKeySeparatorsNoEnter;
    return field;
}

namespace {

std::vector<PageFields> MakeOfflinePages()
{
    // A copy of the online list, so the online pages stay as they were.
    std::vector<PageFields> pages = IssuingPages();
    for (PageFields& page : pages) {
        page.payerName = OfflineField(page.payerName);
        for (auto* group : {&page.headFields, &page.sumFields, &page.footFields})
            for (PageField& field : *group)
                field = OfflineField(field);
        // Column filters are either Money or NoMarkup, so only NoMarkup needs swapping here.
        for (LineColumn& column : page.columns) {
            if (column.filter == FieldFilter::NoMarkup)
                column.filter = FieldFilter::NoKeySeparators;
        }
        if (page.type == PageType::Insurance)
            page.payerId.filter = FieldFilter::IdentityNumber;
        // Drops clear-list names that are radio groups among the foot fields. Construction, for
        // example, keeps only GCXMMC and GCXMBH, so the offline clear leaves its two radio groups
        // alone.
        std::erase_if(page.clearAlso, [&page](const std::string& name) {
            for (const PageField& field : page.footFields)
                if (field.name == name && field.kind == FieldKind::Radio)
                    return true;
            return false;
        });
        page.clearEmptiesAdvert = false;
        page.padNumberPartTwo = true;
    }
    return pages;
}

} // namespace

const std::vector<PageFields>& OfflineIssuingPages()
{
    static const std::vector<PageFields> pages = MakeOfflinePages();
    return pages;
}

// Searches the online list; each of the five PageType values has a row in MakePages.
const PageFields& PageOf(PageType type)
{
    for (const PageFields& page : IssuingPages())
        if (page.type == type)
            return page;
    throw std::out_of_range("no issuing page of that type");
}

// The first page in list order whose kinds hold the code wins.
const PageFields& PageOfKind(const std::string& kindCode)
{
    for (const PageFields& page : IssuingPages())
        for (const std::string& kind : page.kinds)
            if (kind == kindCode)
                return page;
    return PageOf(PageType::Empty);
}

const PageField& ToolbarDrawerField()
{
    // Writes KPR, the same draft member as the insurance page's own drawer, ComboBox6.
    static const PageField drawer = Combo("ComboBox1", "开票人", 20, &InvoiceDraft::KPR);
    return drawer;
}

const std::vector<PageField>& InsuranceExtraFields()
{
    static const std::vector<PageField> fields = {
        Combo("ComboBox6", "开票人", 20, &InvoiceDraft::KPR),     Combo("fhr", "复核人", 20, &InvoiceDraft::FHR_MC),
        Combo("ywy", "业务员", 20, &InvoiceDraft::YWY_MC),        Combo("skfdz", "收款单位地址", 50, &InvoiceDraft::SKDWDZ),
        Combo("gswz", "公司网址", 30, &InvoiceDraft::GSWZ),       Combo("kfdh", "客服电话", 30, &InvoiceDraft::KFDH)};
    return fields;
}

std::string InsuranceExtraAttribute(const std::string& fieldName)
{
    // ComboBox6, the drawer, has no entry, so it gets "", as does any unknown name.
    static const std::vector<std::pair<std::string, std::string>> attributes = {
        {"fhr", "A"}, {"ywy", "B"}, {"skfdz", "D"}, {"gswz", "E"}, {"kfdh", "F"}};
    for (const auto& [name, attribute] : attributes)
        if (name == fieldName)
            return attribute;
    return {};
}

const std::vector<std::string>& PaymentNatures()
{
    static const std::vector<std::string> natures = {"1.预售定金", "2.预收购房款", "3.售房款", "4.其它（请注明）"};
    return natures;
}

} // namespace kvnt
