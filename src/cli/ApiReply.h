#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kvnt::cli {

// What the local API answers a request with, before it goes on the wire.
struct ApiReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

ApiReply JsonReply(int status, const nlohmann::ordered_json& body);
// A problem (application/problem+json): the status, a title in the words the window would use
// and, where there is one, the reason (the bureau's text, a check's warning) as its detail.
ApiReply ProblemReply(int status, const std::string& title, const std::string& detail = {});
// The problem body alone, for answers the server library makes itself (an unknown route, a body
// beyond the limit).
std::string ProblemBody(int status, const std::string& title, const std::string& detail = {});
inline constexpr const char* ProblemType = "application/problem+json";

} // namespace kvnt::cli
