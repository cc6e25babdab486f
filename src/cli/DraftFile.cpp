#include "cli/DraftFile.h"

#include "invoicing/DraftFields.h"
#include "values/InvoiceKind.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <type_traits>

namespace kvnt::cli {
namespace {

using Json = nlohmann::json;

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

template <class Target>
void Fill(const Json& object, Target& target, bool (*set)(Target&, const std::string&, const std::string&),
          const char* where)
{
    if (!object.is_object())
        throw std::runtime_error(std::string(where) + "必须是JSON对象");
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        if (name == "lines" && std::is_same_v<Target, InvoiceDraft>)
            continue;
        if (!set(target, name, ValueText(name, item.value())))
            throw std::runtime_error(std::string(where) + "中有未知字段：" + name);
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
    Fill(root, draft, SetPageField, "草稿");
    const InvoiceKind* kind = FindKind(draft.FPZL_DM);
    if (!kind || !kind->Issuable())
        throw std::runtime_error("草稿的FPZL_DM不是可以开具的发票种类：" + draft.FPZL_DM);
    const Json lines = root.value("lines", Json::array());
    if (!lines.is_array() || lines.size() > static_cast<std::size_t>(kind->maxLines))
        throw std::runtime_error("草稿的lines必须是数组，最多" + std::to_string(kind->maxLines) + "行");
    for (const Json& line : lines) {
        DraftLine typed;
        typed.checked = true;
        Fill(line, typed, SetLineField, "明细行");
        draft.lines.push_back(std::move(typed));
    }
    draft.lines.resize(static_cast<std::size_t>(kind->maxLines));  // the page's remaining lines, unchecked
    return draft;
}

} // namespace kvnt::cli
