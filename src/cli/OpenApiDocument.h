#pragma once
#include <string>

namespace kvnt::cli {

// The description of the local API (OpenAPI 3.1): every route, with a schema for every body it
// takes and answers. The draft's fields are those the draft parser knows, so that the
// description follows it.
const std::string& OpenApiDocument();

} // namespace kvnt::cli
