#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/core/configuration.h"
#include "shell/crypto/index_signature.h"
#include "shell/update/download_test_fixture.h"

// With a public key configured, the index is taken only with a signature of
// that key; without one the update asks for no signature and works as ever.
namespace Kestrel {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using State = GameManager::ResourceState;
using testing::DownloadTest;
using testing::Request;
using testing::Tree;

// Two Ed25519 keys as `openssl genpkey -algorithm ed25519` writes them.
constexpr const char* kReleaseKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kOtherKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
    "-----END PRIVATE KEY-----\n";

Crypto::Signed SignatureOf(const std::string& index, const char* key = kReleaseKey) {
  return Crypto::SignWithPrivateKey(key, "key.pem", Crypto::AsBytes(index));
}

Tree Served() {
  Tree served = testing::kSmallPackage;
  served["lua/Logic/Game.lua"] = "game, signed edition";
  return served;
}

TEST_F(DownloadTest, AnIndexWithoutAValidSignatureIsNeitherUsedNorWritten) {
  const Tree served = Served();
  const std::string index = testing::IndexOf(served);
  std::string tampered = index;
  tampered.replace(tampered.find(testing::Md5Of("game, signed edition")), 32, testing::Md5Of("game, forged"));
  const struct {
    const char* why;
    std::optional<std::string> signature;  // none: the CDN has no signature file
    std::string servedIndex;
    const char* logged;
  } cases[] = {
      {"a tampered line", SignatureOf(index).signatureText, tampered, "the signature does not match the index"},
      {"a signature from another key", SignatureOf(index, kOtherKey).signatureText, index,
       "the signature does not match the index"},
      {"no signature", std::nullopt, index, "its signature"},
      {"a signature file that is no signature", "<html>404</html>", index, "the signature is not 128 hex digits"},
  };
  Configuration::Active().indexPublicKey = SignatureOf(index).publicKeyHex;
  const Tree before = testing::ReadTree(DataFolder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    cdn_.Serve(served);
    cdn_.ServeIndex(c.servedIndex);
    if (c.signature) cdn_.ServeUnlisted("files.txt.sig", *c.signature);
    Start();
    ASSERT_TRUE(StepUntil([&] { return Recorder().Count("ErrorMessage") > 0; }));
    EXPECT_EQ(Recorder().Count("UpdateQuery"), 0);
    EXPECT_TRUE(Recorder().messages.back().callback) << "the error box retries";
    EXPECT_EQ(testing::ReadTree(DataFolder()), before) << "nothing of the refused index was used or written";
    EXPECT_THAT(WarningLines(), Contains(AllOf(HasSubstr("is not used: "), HasSubstr(c.logged))));
    EndRun();
  }
}

TEST_F(DownloadTest, ASignedIndexIsTakenAndAnUnsignedOneNeedsNoKey) {
  const Tree served = Served();
  const std::string index = testing::IndexOf(served);
  cdn_.Serve(served);
  // No key configured: no signature is asked for, and none is needed.
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  EXPECT_THAT(RunRequests(), ::testing::Not(Contains(Request("files.txt.sig"))));
  EndRun();

  const auto signature = SignatureOf(index);
  Configuration::Active().indexPublicKey = signature.publicKeyHex;
  cdn_.ServeUnlisted("files.txt.sig", signature.signatureText);
  Start();
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  Game().OnUpdateQueryResult();
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_THAT(RunRequests(), Contains(Request("files.txt.sig")));
  EXPECT_EQ(Local("lua/Logic/Game.lua"), "game, signed edition");
  EXPECT_EQ(Local("files.txt"), index);
}

}  // namespace
}  // namespace Kestrel
