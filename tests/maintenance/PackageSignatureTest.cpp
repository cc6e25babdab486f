// What an update's signature covers, against the openssl command a province signs its own updates
// with: a manifest made by the recipe of the README verifies here and ours verifies there; a
// manifest verifies only for the program it names, with the bytes it describes; every altered
// manifest, signature or key is refused.
#include "TestSupport.h"
#include "maintenance/PackageSignature.h"
#include "maintenance/UpdateManifest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kvnt {
namespace {

using namespace std::string_literals;

// Opens a temporary stream in binary, truncating mode so the embedded zero and 0xff bytes land
// unchanged; the stream closes at the end of the statement, before anything reads the file.
void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A missing or unreadable file reads as empty, so a failed openssl step shows up as a failed
// comparison rather than a crash.
std::string Read(const std::string& path)
{
    return package::ReadWholeFile(path).value_or("");
}

class PackageSignatureTest : public testing::Test {
protected:
    // The program file must exist with `bytes` before the README recipe runs, because the recipe's
    // stat and sha256sum read it from disk.
    void SetUp() override
    {
        keys = test::MakeUpdateKeys(home.Dir());
        Write(program, bytes);
    }

    // "" when the manifest and signature verify for newKVNT and describe `of`; otherwise why not.
    std::string Check(const std::string& manifest, const std::string& signature, const std::string& of,
                      const std::string& publicKey)
    {
        std::string why;
        const auto verified = package::VerifiedManifest(manifest, signature, "newKVNT", Read(publicKey), &why);
        // VerifiedManifest fills `why` only on failure; once the manifest verifies, CheckBytes
        // gives its own reason string, or an empty one when `of` matches the manifest.
        return verified ? package::CheckBytes(*verified, of) : why;
    }

    test::TempHome home;
    test::UpdateKeys keys;
    const std::string program = home.File("Vemra");
    // The literal is split after "\x7f" so the hex escape ends there, and the s suffix keeps
    // everything past the embedded zero: 1 + 17 + 2 = 20 bytes, where a plain char pointer would
    // stop at 18.
    const std::string bytes = "\x7f" "ELF program bytes\0\xff"s;
};

TEST_F(PackageSignatureTest, OpensslRecipeVerifiesAndOursVerifiesInOpenssl)
{
    // The recipe of the README, word for word but for the names.
    const std::string manifest = home.File("newKVNT.manifest");
    // The shell writes the four key=value lines, each ending in a newline, signs the raw manifest
    // bytes with pkeyutl -rawin, and base64-encodes the signature on one unwrapped line.
    ASSERT_EQ(test::RunCommand("cd '" + home.Dir() + "' && f=Vemra && " +
                               "printf 'name=%s\\nversion=%s\\nsize=%s\\nsha256=%s\\n' newKVNT 3.6.1 "
                               "\"$(stat -c %s \"$f\")\" \"$(sha256sum \"$f\" | cut -d' ' -f1)\" > newKVNT.manifest && "
                               "openssl pkeyutl -sign -rawin -inkey '" + keys.privateKey +
                               "' -in newKVNT.manifest | base64 -w0 > newKVNT.manifest.sig"),
              0);
    // The signature covers the exact text, so the shell's manifest must match the helper's byte
    // for byte.
    EXPECT_EQ(Read(manifest), test::ManifestOf("newKVNT", "3.6.1", bytes));
    EXPECT_EQ(Check(Read(manifest), Read(manifest + ".sig"), bytes, keys.publicKey), "");

    const std::string ours = package::ManifestText(package::Describe("newKVNT", "3.6.1", bytes));
    EXPECT_EQ(ours, Read(manifest));
    // SignatureOf yields base64 file text, but openssl's -sigfile takes the decoded binary, so the
    // text goes through ReadSignatureFile before it is written.
    Write(home.File("raw.sig"), *package::ReadSignatureFile(test::SignatureOf(ours, keys.privateKey)));
    EXPECT_EQ(test::RunCommand("openssl pkeyutl -verify -rawin -pubin -inkey '" + keys.publicKey + "' -in '" +
                               manifest + "' -sigfile '" + home.File("raw.sig") + "' > /dev/null"),
              0);
}

TEST_F(PackageSignatureTest, OnlyTheProgramTheManifestDescribesIsTaken)
{
    const std::string manifest = test::ManifestOf("newKVNT", "3.6.1", bytes);
    const std::string signature = test::SignatureOf(manifest, keys.privateKey);
    ASSERT_EQ(Check(manifest, signature, bytes, keys.publicKey), "");
    // Replacing index 3 keeps the size at 20 and changes only the content. The other three give
    // sizes 19, 21 and 0, and they get the size message even though their hash differs too.
    const struct {
        const char* fault;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"one byte changed", std::string(bytes).replace(3, 1, "X"), "内容与清单不符"},
        {"truncated", bytes.substr(0, bytes.size() - 1), "大小与清单不符"},
        {"a byte appended", bytes + '\n', "大小与清单不符"},
        {"empty", "", "大小与清单不符"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(manifest, signature, c.bytes, keys.publicKey), c.why) << c.fault;

    // The upgrade program's manifest, signed as it is, does not pass for the main program.
    const std::string other = test::ManifestOf("KVNTdbm", "9.9", bytes);
    // A correct signature does not carry a manifest that names another program.
    EXPECT_EQ(Check(other, test::SignatureOf(other, keys.privateKey), bytes, keys.publicKey),
              "清单所列的是KVNTdbm，不是newKVNT");
}

TEST_F(PackageSignatureTest, AlteredManifestsForeignKeysAndBrokenSignaturesAreRefused)
{
    const std::string manifest = test::ManifestOf("newKVNT", "3.6.1", bytes);
    const std::string signature = test::SignatureOf(manifest, keys.privateKey);
    // This reuses the signature of the 3.6.1 manifest over text whose version was raised, so the
    // signature no longer matches.
    const std::string raised = test::ManifestOf("newKVNT", "9.9.9", bytes);
    EXPECT_EQ(Check(raised, signature, bytes, keys.publicKey), "清单签名不符");

    // A second key pair under the "f-" prefix, so its files do not overwrite the first pair.
    const test::UpdateKeys foreign = test::MakeUpdateKeys(home.File("f-"));
    EXPECT_EQ(Check(manifest, signature, bytes, foreign.publicKey), "清单签名不符");
    // A 1024-bit RSA public key draws the invalid-key message, which is distinct from a signature
    // mismatch.
    ASSERT_EQ(test::RunCommand("openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 2>/dev/null | "
                               "openssl pkey -pubout -out '" + home.File("rsa.pem") + "'"),
              0);
    EXPECT_EQ(Check(manifest, signature, bytes, home.File("rsa.pem")), "清单升级公钥无效");
    // Text that is not a base64 signature gets the signature-file message.
    EXPECT_EQ(Check(manifest, "not a signature", bytes, keys.publicKey), "清单签名文件无效");

    // Signed, but no manifest of ours.
    for (const std::string& text : {"name=newKVNT\nversion=3.6.1\nsize=3\n"s,
                                    manifest.substr(0, manifest.size() - 1),
                                    "version=3.6.1\n" + manifest,
                                    "name=newKVNT\nversion=3..1\nsize=21\nsha256=" + std::string(64, 'a') + "\n",
                                    "name=newKVNT\nversion=3.6.1\nsize=-1\nsha256=" + std::string(64, 'a') + "\n",
                                    "name=newKVNT\nversion=3.6.1\nsize=21\nsha256=" + std::string(63, 'a') + "\n",
                                    "name=../x\nversion=3.6.1\nsize=21\nsha256=" + std::string(64, 'a') + "\n"})
        EXPECT_EQ(Check(text, test::SignatureOf(text, keys.privateKey), bytes, keys.publicKey), "清单无效") << text;
    // Each text in the loop above is signed with the right key, so the refusal comes from reading
    // it: a missing sha256 line, a missing final newline, an extra leading version line, an empty
    // version number, a negative size, a 63-digit hash, or a name that is a path. This one is well
    // formed, but its size is past the allowed maximum, so it gets its own message.
    const std::string huge = "name=newKVNT\nversion=3.6.1\nsize=99999999999\nsha256=" + std::string(64, 'a') + "\n";
    EXPECT_EQ(Check(huge, test::SignatureOf(huge, keys.privateKey), bytes, keys.publicKey), "清单所列的程序过大");
}

// Versions are compared number by number, not as text: 10 beats 9 in "3.6.10" against "3.6.9", the
// first differing number decides so "4" beats "3.9.9", and "3.6" is not newer than "3.6.0".
TEST(UpdateVersionTest, NewerComparesNumberByNumber)
{
    const struct {
        const char* offered;
        const char* ours;
        bool newer;
    } cases[] = {
        {"3.6.1", "3.6.0", true}, {"3.6.10", "3.6.9", true}, {"4", "3.9.9", true},   {"9.9", "3.8", true},
        {"3.6.0", "3.6.0", false}, {"3.6", "3.6.0", false}, {"3.5.9", "3.6.0", false}, {"3.8", "3.8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package::IsNewerVersion(c.offered, c.ours), c.newer) << c.offered << " " << c.ours;
}

TEST(SignatureFileTest, OnlyOneBase64SignatureIsRead)
{
    // 64 bytes encode to 88 base64 characters: 21 full three-byte groups plus one byte, padded
    // with "==".
    const std::string signature(64, '\xa5');
    const std::string text = package::SignatureFileText(signature);
    EXPECT_EQ(package::ReadSignatureFile(text), signature);
    // Surrounding spaces and a CRLF ending are ignored.
    EXPECT_EQ(package::ReadSignatureFile("  " + text.substr(0, 88) + "\r\n"), signature);

    // Each of these is refused: empty text, one character short, one extra, padding that would
    // decode to 65 bytes, a space or a non-base64 character inside, the raw bytes themselves, and
    // padding alone.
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
