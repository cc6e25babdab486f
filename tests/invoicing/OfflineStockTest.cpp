#include "invoicing/OfflineStock.h"

#include <gtest/gtest.h>

#include <map>

namespace kvnt {
namespace {

// The key's totals as a key answers them (selector "1" offline, "2" the further total).
struct Totals final : OfflineKeyReads {
    std::map<std::string, std::string> answers;
    bool getJCXX(DataSet&) override { return false; }
    std::string getLXKKJE(const std::string&, const std::string& selector) override { return answers[selector]; }
};

TEST(OfflineStockTest, AvailableOfflineIsTheSmallerOfTheTwoLimitsLeft)
{
    struct Case {
        const char* offline;  // a
        const char* further;  // b
        const char* XKJE_LX;
        const char* XKJE_ALL;
        Fen available;
    };
    const Case cases[] = {
        {"20", "450", "100", "500", 3000},        // the total limit leaves less
        {"20.00", "0.00", "100.00", "500.00", 8000},  // the offline limit leaves less
        {"0.10", "0.20", "0.30", "1", 20},        // exact in fen
        {"", "450", "100", "500", 0},             // the key did not answer
        {"20", "450", "一百", "500", 0},           // no amount
    };
    for (const Case& c : cases) {
        Totals key;
        key.answers = {{"1", c.offline}, {"2", c.further}};
        EXPECT_EQ(lxKKJe(key, "0000011", c.XKJE_ALL, c.XKJE_LX), c.available) << c.offline << " " << c.XKJE_LX;
    }
}

} // namespace
} // namespace kvnt
