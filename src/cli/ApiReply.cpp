#include "cli/ApiReply.h"

namespace kvnt::cli {

ApiReply JsonReply(int status, const nlohmann::ordered_json& body)
{
    return {status, "application/json", body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), {}};
}

std::string ProblemBody(int status, const std::string& title, const std::string& detail)
{
    nlohmann::ordered_json problem{{"type", "about:blank"}, {"title", title}, {"status", status}};
    if (!detail.empty())
        problem["detail"] = detail;
    // A detail from outside (a draft, the bureau) may hold bytes that are no UTF-8.
    return problem.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ApiReply ProblemReply(int status, const std::string& title, const std::string& detail)
{
    return {status, ProblemType, ProblemBody(status, title, detail), {}};
}

} // namespace kvnt::cli
