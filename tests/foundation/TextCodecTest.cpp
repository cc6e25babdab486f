#include "foundation/TextCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace kvnt {
namespace {

// "你好" in GBK, from the GB 2312 code table.
const std::string HelloGbk = "\xC4\xE3\xBA\xC3";

TEST(TextCodecTest, AFailedConversionLeavesTheNextOneWhole)
{
    EXPECT_THROW(GbkToUtf8(std::string("\xC4", 1)), std::runtime_error);  // a lead byte alone
    EXPECT_EQ(GbkToUtf8(HelloGbk), "你好");
    EXPECT_THROW(Utf8ToGbk("a\xF0\x9F\x98\x80"), std::runtime_error);  // no GBK for an emoji
    EXPECT_EQ(Utf8ToGbk("你好"), HelloGbk);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("你好")), "你好");

    std::string inThread;
    std::thread([&] { inThread = GbkToUtf8(HelloGbk); }).join();
    EXPECT_EQ(inThread, "你好");
}

} // namespace
} // namespace kvnt
