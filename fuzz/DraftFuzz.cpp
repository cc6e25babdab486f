// Any bytes as the JSON draft of `kvnt issue`: the reader returns a draft of an issuable kind with
// the kind's number of lines, or throws std::runtime_error (anything else escaping is a fault), and
// a value given as a JSON number keeps the number it was.
#include "cli/DraftFile.h"
#include "values/InvoiceKind.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::json;

// Some fields of each shape; what one number field does, all of them do.
const std::pair<const char*, std::string kvnt::InvoiceDraft::*> NumberFields[] = {
    {"KPR", &kvnt::InvoiceDraft::KPR}, {"DSCCS_JE", &kvnt::InvoiceDraft::DSCCS_JE},
    {"ZNJ_JE", &kvnt::InvoiceDraft::ZNJ_JE}};

// The number's own shortest text (a comparison of JSON values would take -1 for 2^64 - 1).
void ExpectSameNumber(const Json& given, const std::string& text)
{
    if (given.is_number() && text != given.dump())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string json(reinterpret_cast<const char*>(data), size);
    kvnt::InvoiceDraft draft;
    try {
        draft = kvnt::cli::ParseDraft(json);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const kvnt::InvoiceKind* kind = kvnt::FindKind(draft.FPZL_DM);
    if (!kind || !kind->Issuable() || draft.lines.size() != static_cast<std::size_t>(kind->maxLines))
        __builtin_trap();

    const Json root = Json::parse(json);
    for (const auto& [name, member] : NumberFields)
        if (root.contains(name))
            ExpectSameNumber(root[name], draft.*member);
    const Json lines = root.value("lines", Json::array());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!draft.lines[i].checked)
            __builtin_trap();
        for (const char* amount : {"JEXX", "JE"})
            if (lines[i].contains(amount))
                ExpectSameNumber(lines[i][amount], draft.lines[i].amount);
    }
    return 0;
}
