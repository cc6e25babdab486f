#pragma once
#include <string>

namespace kvnt::cli {

struct ListOptions {
    std::string user;             // NSRLSH
    std::string sub = "00000001"; // FYHH; a single user's own
    std::string day;              // yyyy-mm-dd
    std::string month;            // yyyy-mm
    std::string from, to;         // yyyy-mm-dd, both included
    bool monthly = false;
    std::string xlsx;
    std::string csv;
    std::string home;
};

// Checks the options: "" when they make a list, else what is wrong.
std::string CheckListOptions(const ListOptions& options);

// `kvnt list`: the daily (or with --monthly the monthly) list of a taxpayer from the local
// database, into an .xlsx and/or a CSV file, or as CSV on stdout. Local, no login. Exit status
// 0 written, 1 not written.
int RunList(const ListOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
