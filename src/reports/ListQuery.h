#pragma once
#include <string>

namespace kvnt {

// What a list window was asked for: one date ("yyyy-mm-dd"; the monthly list takes its month)
// or a range of dates, both ends included.
struct ListQuery {
    bool range = false;
    std::string date;
    std::string start;
    std::string end;

    static ListQuery Day(std::string date) { return {false, std::move(date), {}, {}}; }
    static ListQuery Range(std::string start, std::string end)
    {
        return {true, {}, std::move(start), std::move(end)};
    }
};

} // namespace kvnt
