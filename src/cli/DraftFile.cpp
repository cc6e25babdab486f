#include "cli/DraftFile.h"

#include "invoicing/InvoiceKind.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kvnt::cli {
namespace {

using Json = nlohmann::json;

const std::pair<const char*, std::string InvoiceDraft::*> PageFields[] = {
    {"FPZL_DM", &InvoiceDraft::FPZL_DM}, {"YS_FP_DM", &InvoiceDraft::YS_FP_DM}, {"YS_FP_HM", &InvoiceDraft::YS_FP_HM},
    {"FKF_MC", &InvoiceDraft::FKF_MC},   {"FKF_ZJHM", &InvoiceDraft::FKF_ZJHM}, {"KPR", &InvoiceDraft::KPR},
    {"BZ", &InvoiceDraft::BZ},           {"HY_DM", &InvoiceDraft::HY_DM},       {"HYMX_DM", &InvoiceDraft::HYMX_DM},
    {"XM_MC", &InvoiceDraft::XM_MC},     {"XM_BH", &InvoiceDraft::XM_BH},       {"BDCLPH", &InvoiceDraft::BDCLPH},
    {"FKF_BJ", &InvoiceDraft::FKF_BJ},   {"SKF_BJ", &InvoiceDraft::SKF_BJ},     {"MJ_BJ", &InvoiceDraft::MJ_BJ},
    {"DSCCS_JE", &InvoiceDraft::DSCCS_JE}, {"ZNJ_JE", &InvoiceDraft::ZNJ_JE},   {"FHR_MC", &InvoiceDraft::FHR_MC},
    {"YWY_MC", &InvoiceDraft::YWY_MC},   {"SKDWDZ", &InvoiceDraft::SKDWDZ},     {"GSWZ", &InvoiceDraft::GSWZ},
    {"KFDH", &InvoiceDraft::KFDH},
};

const std::pair<const char*, std::string DraftLine::*> LineFields[] = {
    {"XM", &DraftLine::XM},     {"JSXM", &DraftLine::JSXM}, {"WSZ_HM", &DraftLine::WSZ_HM}, {"JZMJ", &DraftLine::JZMJ},
    {"DJ", &DraftLine::DJ},     {"KXXZ", &DraftLine::KXXZ}, {"CBXZ", &DraftLine::CBXZ},     {"BDH", &DraftLine::BDH},
    {"SM", &DraftLine::SM},     {"JEXX", &DraftLine::amount}, {"JE", &DraftLine::amount},
};

std::string ValueText(const std::string& name, const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    // The number as written: integers of any size exactly (one above 2^63 must not wrap round to a
    // negative amount), others as the shortest text that reads back as the same number.
    if (value.is_number())
        return value.dump();
    throw std::runtime_error("草稿字段" + name + "必须是文本或数字");
}

template <class Target, std::size_t N>
void Fill(const Json& object, Target& target, const std::pair<const char*, std::string Target::*> (&fields)[N],
          const char* where)
{
    if (!object.is_object())
        throw std::runtime_error(std::string(where) + "必须是JSON对象");
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        if (name == "lines" && std::is_same_v<Target, InvoiceDraft>)
            continue;
        auto it = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) { return name == f.first; });
        if (it == std::end(fields))
            throw std::runtime_error(std::string(where) + "中有未知字段：" + name);
        target.*(it->second) = ValueText(name, item.value());
    }
}

} // namespace

InvoiceDraft ParseDraft(const std::string& json)
{
    Json root;
    try {
        root = Json::parse(json);
    } catch (const Json::exception& e) {  // a syntax error, or a number beyond any double
        throw std::runtime_error(std::string("草稿不是有效的JSON：") + e.what());
    }
    InvoiceDraft draft;
    Fill(root, draft, PageFields, "草稿");
    const InvoiceKind* kind = FindKind(draft.FPZL_DM);
    if (!kind || !kind->Issuable())
        throw std::runtime_error("草稿的FPZL_DM不是可以开具的发票种类：" + draft.FPZL_DM);
    const Json lines = root.value("lines", Json::array());
    if (!lines.is_array() || lines.size() > static_cast<std::size_t>(kind->maxLines))
        throw std::runtime_error("草稿的lines必须是数组，最多" + std::to_string(kind->maxLines) + "行");
    for (const Json& line : lines) {
        DraftLine typed;
        typed.checked = true;
        Fill(line, typed, LineFields, "明细行");
        draft.lines.push_back(std::move(typed));
    }
    draft.lines.resize(static_cast<std::size_t>(kind->maxLines));  // the page's remaining lines, unchecked
    return draft;
}

} // namespace kvnt::cli
