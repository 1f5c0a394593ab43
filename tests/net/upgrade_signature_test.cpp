// Signatures of upgrades: only data signed by the private key of the
// installed public key passes; a signed manifest vouches for each file.
#include <vector>

#include "net/upgrade_signature.h"
#include "tests/net/upgrade_keys.h"
#include "tests/support/work_folder.h"

using testsupport::write_file;

// Checks signing and verifying with key files made for each test. SetUp makes two key pairs, so
// data signed with own.key can be held against the right public key and a wrong one. The first
// test works on raw bytes and a separate signature. The second builds a manifest text, writes it
// to disk, loads it into an UpgradeManifest and asks that object about a script and files. Load
// must succeed before the checks can pass; after a failed Load, CheckFile refuses even an
// unchanged file.
class SignatureTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(upgradetest::MakeKeyPair("own.key", "own.pub"));
        ASSERT_TRUE(upgradetest::MakeKeyPair("other.key", "other.pub"));
    }
};

TEST_F(SignatureTest, OnlyTheDataTheKeySignedVerifies) {
    std::vector<unsigned char> data(1000, 'a');
    unsigned char sig[kSignatureSize];
    ASSERT_TRUE(SignUpgradeData("own.key", data.data(), data.size(), sig));
    EXPECT_TRUE(VerifyUpgradeSignature(data.data(), data.size(), sig, "own.pub"));
    EXPECT_FALSE(VerifyUpgradeSignature(data.data(), data.size(), sig, "other.pub"));
    EXPECT_FALSE(VerifyUpgradeSignature(data.data(), data.size() - 1, sig, "own.pub"));
    // Flips one bit, 'a' (0x61) becoming 0x60; the same XOR after the check restores the byte, so
    // the next check fails for the signature alone.
    data[500] ^= 1;
    EXPECT_FALSE(VerifyUpgradeSignature(data.data(), data.size(), sig, "own.pub"));
    data[500] ^= 1;
    sig[3] ^= 1;
    EXPECT_FALSE(VerifyUpgradeSignature(data.data(), data.size(), sig, "own.pub"));
    sig[3] ^= 1;
    // No key, a private key, garbage or another kind of key in the key file.
    write_file("garbage.pub", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    ASSERT_EQ(upgradetest::Shell("openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out rsa.key 2>/dev/null"
                                 " && openssl pkey -in rsa.key -pubout -out rsa.pub 2>/dev/null"),
              0);
    // Data and signature are both back as they were signed, so each refusal here is due to the key
    // file.
    for (const char* key : {"missing.pub", "own.key", "garbage.pub", "rsa.pub"})
        EXPECT_FALSE(VerifyUpgradeSignature(data.data(), data.size(), sig, key)) << key;
    EXPECT_FALSE(SignUpgradeData("rsa.key", data.data(), data.size(), sig));
}

TEST_F(SignatureTest, ManifestVouchesForTheScriptAndEachFetchedFile) {
    write_file("upgrade.txt", "GETF bin/prog /home/varotek/prog 4\nREBT\n");
    write_file("prog", "ELF!");
    write_file("fw.hex", ":00000001FF\n");
    // In each pair the first part is the name the manifest vouches for, the second the local file
    // read for it: bin/prog is read from prog.
    std::string text = UpgradeManifest::Build("own.key", "upgrade.txt", {{"bin/prog", "prog"}, {"fw.hex", "fw.hex"}});
    ASSERT_FALSE(text.empty());
    write_file("upgrade.sig", text);
    UpgradeManifest m;
    std::string why;
    ASSERT_TRUE(m.Load("upgrade.sig", "own.pub", why)) << why;
    EXPECT_TRUE(m.CheckScript("upgrade.txt"));
    EXPECT_TRUE(m.CheckFile("bin/prog", "prog"));
    EXPECT_TRUE(m.CheckFile("fw.hex", "fw.hex"));
    EXPECT_FALSE(m.CheckFile("prog", "prog"));        // not a signed name
    EXPECT_FALSE(m.CheckFile("bin/prog", "fw.hex"));  // another content
    // Four bytes like the signed content, so the size alone cannot tell the two apart.
    write_file("prog2", "ELF?");
    EXPECT_FALSE(m.CheckFile("bin/prog", "prog2"));
    EXPECT_FALSE(m.CheckFile("bin/prog", "missing"));
    write_file("upgrade2.txt", "GETF bin/prog /home/varotek/prog 4\nREBT\nDELF *\n");
    EXPECT_FALSE(m.CheckScript("upgrade2.txt"));

    // Each row gives a manifest text, the key to load it with and the exact reason expected. The
    // size row overwrites the first character after "script ", which is 7 characters long: the
    // script has 40 bytes, so 40 becomes 90. A script whose size began with 9 would leave the text
    // unchanged and still valid.
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        const char* why;
    } cases[] = {
        {"other key", text, "other.pub", "Upgrade signature is not valid."},
        {"a size changed", [&] { std::string t = text; t.replace(t.find("script ") + 7, 1, "9"); return t; }(),
         "own.pub", "Upgrade signature is not valid."},
        {"a line added", [&] { std::string t = text; t.insert(t.find("signature"), "file 1 " + std::string(64, 'a') + " x\n"); return t; }(),
         "own.pub", "Upgrade signature is not valid."},
        {"no signature", text.substr(0, text.find("signature")), "own.pub", "Upgrade manifest is not signed."},
        {"signature cut", text.substr(0, text.size() - 5) + "\n", "own.pub", "Upgrade signature is not valid."},
        {"empty", "", "own.pub", "Upgrade manifest is not signed."},
        {"no key", text, "none.pub", "Upgrade signature is not valid."},
    };
    for (const Case& c : cases) {
        write_file("bad.sig", c.text);
        UpgradeManifest bad;
        std::string reason;
        EXPECT_FALSE(bad.Load("bad.sig", c.key, reason)) << c.what;
        EXPECT_EQ(reason, c.why) << c.what;
        // prog on disk still matches the good manifest, so only the failed Load can make this
        // false.
        EXPECT_FALSE(bad.CheckFile("bin/prog", "prog")) << c.what;
    }
    UpgradeManifest none;
    EXPECT_FALSE(none.Load("absent.sig", "own.pub", why));
    EXPECT_EQ(why, "Upgrade manifest missing.");
    // Names the script language could not use are refused when building.
    EXPECT_TRUE(UpgradeManifest::Build("own.key", "upgrade.txt", {{"with blank", "prog"}}).empty());
    EXPECT_TRUE(UpgradeManifest::Build("own.pub", "upgrade.txt", {}).empty());
}
