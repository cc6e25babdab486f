/*
 * Rewrites a statement's named parameters into PostgreSQL's numbered ones in one left-to-right
 * pass, numbering each distinct name at its first appearance.
 */
#include "PositionalSql.h"

#include <algorithm>
#include <cctype>

namespace kvnt::bureau {
namespace {

bool NameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool NamePart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

PositionalSql ToPositional(const std::string& sql)
{
    PositionalSql out;
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        // An unclosed quote copies the rest of the text unchanged. 'it''s' passes as two quoted
        // runs, which gives the same text.
        if (c == '\'' || c == '"') {
            // A doubled quote inside stays inside: the text goes on to the next lone quote.
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
            out.sql.append(sql, i, stop - i);
            i = stop;
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            out.sql += "::";
            i += 2;
        } else if (c == ':' && i + 1 < sql.size() && NameStart(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < sql.size() && NamePart(sql[end]))
                ++end;
            const std::string name = sql.substr(i, end - i);
            auto at = std::find(out.names.begin(), out.names.end(), name);
            if (at == out.names.end())
                at = out.names.insert(out.names.end(), name);
            // Example: "SELECT :a, :b WHERE x = :a" becomes "SELECT $1, $2 WHERE x = $1", with
            // names {":a", ":b"}.
            out.sql += "$" + std::to_string(at - out.names.begin() + 1);
            i = end;
        } else {
            // A ':' followed by a digit or a space is copied as it stands.
            out.sql += c;
            ++i;
        }
    }
    return out;
}

} // namespace kvnt::bureau
