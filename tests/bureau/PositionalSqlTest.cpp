#include "PositionalSql.h"

#include <gtest/gtest.h>

namespace kvnt::bureau {
namespace {

TEST(PositionalSqlTest, NamedParametersBecomeNumberedOnesAndQuotedTextStaysAsItIs)
{
    struct Case {
        std::string sql, positional;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM t WHERE a = :n AND b = :f", "SELECT * FROM t WHERE a = $1 AND b = $2", {":n", ":f"}},
        // One name used twice is one parameter.
        {"WHERE (:f = '' OR fyhh = :f) AND x = :A1", "WHERE ($1 = '' OR fyhh = $1) AND x = $2", {":f", ":A1"}},
        // Inside quotes a colon is text, also after a doubled quote.
        {"SELECT ':n', 'it''s :x', \":y\" FROM t WHERE a = :z", "SELECT ':n', 'it''s :x', \":y\" FROM t WHERE a = $1",
         {":z"}},
        {"SELECT a::text, :b::bigint", "SELECT a::text, $1::bigint", {":b"}},
        {"UPDATE t SET v = 1", "UPDATE t SET v = 1", {}},
        // A colon before no name is no parameter; a quote left open runs to the end.
        {"SELECT ': ', 1 :", "SELECT ': ', 1 :", {}},
        {"SELECT 'open :n", "SELECT 'open :n", {}},
    };
    for (const Case& c : cases) {
        const PositionalSql out = ToPositional(c.sql);
        EXPECT_EQ(out.sql, c.positional) << c.sql;
        EXPECT_EQ(out.names, c.names) << c.sql;
    }
}

} // namespace
} // namespace kvnt::bureau
