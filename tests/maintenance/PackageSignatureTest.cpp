// Signatures of downloaded programs against the openssl command, which a province uses to sign
// its own updates: what it signs verifies here, what is signed here verifies there, and every
// altered file, signature or key is refused.
#include "TestSupport.h"
#include "maintenance/PackageSignature.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kvnt {
namespace {

using namespace std::string_literals;

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path)
{
    return package::ReadWholeFile(path).value_or("");
}

class PackageSignatureTest : public testing::Test {
protected:
    void SetUp() override
    {
        keys = test::MakeUpdateKeys(home.Dir());
        Write(program, "\x7f" "ELF program bytes\0\xff"s);
    }

    std::string Check() { return package::CheckFiles(program, program + ".sig", keys.publicKey); }

    test::TempHome home;
    test::UpdateKeys keys;
    const std::string program = home.File("newKVNT");
};

TEST_F(PackageSignatureTest, OpensslSignatureVerifiesAndOursVerifiesInOpenssl)
{
    ASSERT_EQ(test::RunCommand("openssl pkeyutl -sign -rawin -inkey '" + keys.privateKey + "' -in '" + program +
                               "' | base64 -w0 > '" + program + ".sig'"),
              0);
    EXPECT_EQ(Check(), "");

    const std::string ours = *package::ReadSignatureFile(
        package::SignatureFileText(package::Sign(Read(program), Read(keys.privateKey))));
    Write(home.File("raw.sig"), ours);
    EXPECT_EQ(test::RunCommand("openssl pkeyutl -verify -rawin -pubin -inkey '" + keys.publicKey + "' -in '" +
                               program + "' -sigfile '" + home.File("raw.sig") + "' > /dev/null"),
              0);
}

TEST_F(PackageSignatureTest, AlteredProgramsAreRefused)
{
    const std::string bytes = Read(program);
    test::SignFile(program, keys.privateKey);
    const std::string other = home.File("other");
    Write(other, "another program");
    test::SignFile(other, keys.privateKey);
    const struct {
        const char* fault;
        std::string bytes;
    } cases[] = {
        {"one byte changed", std::string(bytes).replace(3, 1, "X")},
        {"truncated", bytes.substr(0, bytes.size() - 1)},
        {"a byte appended", bytes + '\n'},
        {"substituted by another signed program", "another program"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        Write(program, c.bytes);
        EXPECT_EQ(Check(), "签名不符") << c.fault;
    }
}

TEST_F(PackageSignatureTest, ForeignKeysAndBrokenFilesAreRefused)
{
    test::SignFile(program, keys.privateKey);
    const test::UpdateKeys foreign = test::MakeUpdateKeys(home.File("f-"));
    EXPECT_EQ(package::CheckFiles(program, program + ".sig", foreign.publicKey), "签名不符");
    ASSERT_EQ(test::RunCommand("openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 2>/dev/null | "
                               "openssl pkey -pubout -out '" + home.File("rsa.pem") + "'"),
              0);
    EXPECT_EQ(package::CheckFiles(program, program + ".sig", home.File("rsa.pem")), "升级公钥无效");
    EXPECT_EQ(package::CheckFiles(program, program + ".sig", home.File("absent.pem")).rfind("升级公钥不能读取", 0), 0u);
    EXPECT_EQ(package::CheckFiles(program, home.File("absent.sig"), keys.publicKey), "没有签名文件");
    EXPECT_EQ(package::CheckFiles(home.File("absent"), program + ".sig", keys.publicKey), "升级文件不能读取");
}

TEST(SignatureFileTest, OnlyOneBase64SignatureIsRead)
{
    const std::string signature(64, '\xa5');
    const std::string text = package::SignatureFileText(signature);
    EXPECT_EQ(package::ReadSignatureFile(text), signature);
    EXPECT_EQ(package::ReadSignatureFile("  " + text.substr(0, 88) + "\r\n"), signature);

    const std::string body = text.substr(0, 88);
    for (const std::string& bad : {
             std::string(), body.substr(0, 87), body + "A", body.substr(0, 86) + "A=",
             body.substr(0, 40) + " " + body.substr(41), body.substr(0, 40) + "*" + body.substr(41),
             signature,  // the raw bytes
             std::string(88, '='),
         })
        EXPECT_FALSE(package::ReadSignatureFile(bad)) << bad;
}

} // namespace
} // namespace kvnt
