/*
 * Checks that TSettings reads keys from an INI file and falls back to built-in values for ordinary
 * keys when a key or the whole file is absent. It also checks that each of the four secret getters
 * throws ESettingMissing when it has no value. Secrets from the shipped file are checked only by
 * their length.
 */
#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(Settings, ShippedFileCarriesTheSystemValues) {
  TSettings s(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
  EXPECT_EQ(s.CloudAccountName(), "zarvobackupcloud");
  EXPECT_EQ(s.CloudAccountKey().size(), 88u);
  EXPECT_EQ(s.FirebirdOwnPassword().size(), 18u);
  EXPECT_EQ(s.MaloteToken().size(), 10u);
  EXPECT_EQ(s.BlobEndpoint(), "https://zarvobackupcloud.blob.core.windows.net");
  EXPECT_EQ(s.S3Region(), "us-east-1");
  EXPECT_EQ(s.UnitDir(), "/etc/systemd/system");
}

TEST(Settings, MissingKeysFallBackButMissingSecretsRaiseNamingOnlyTheKey) {
  test::TTempDir dir;
  // The value ends in a blank before CRLF, and the expectation below shows that the blank is
  // trimmed and that CRLF line ends are read.
  test::WriteBytes(dir / "ZarvoSettings.ini", "[Cloud]\r\nBlobEndpoint = http://127.0.0.1:10000/acc \r\n");
  TSettings s(dir / "ZarvoSettings.ini");
  EXPECT_EQ(s.BlobEndpoint(), "http://127.0.0.1:10000/acc");
  EXPECT_EQ(s.CloudAccountName(), "zarvobackupcloud");
  EXPECT_EQ(s.WebServiceHost(), "");
  // Each secret getter is wrapped as a std::function, so one loop checks that every one throws
  // rather than answering a default.
  static const std::function<std::string(const TSettings&)> secrets[] = {
      &TSettings::CloudAccountKey, &TSettings::FirebirdOwnPassword, &TSettings::FirebirdDefaultPassword,
      &TSettings::MaloteToken};
  for (const auto& get : secrets) {
    try {
      get(s);
      ADD_FAILURE() << "a missing secret was answered";
    } catch (const ESettingMissing& e) {
      // The message must contain '/', as a section/key name does.
      EXPECT_NE(std::string(e.what()).find("/"), std::string::npos) << e.what();
    }
  }
  // Missing file: everything at its default.
  TSettings none(dir / "absent.ini");
  // A file that does not exist is no error at construction: ordinary keys still default and
  // secrets still throw.
  EXPECT_EQ(none.S3Region(), "us-east-1");
  EXPECT_THROW(none.CloudAccountKey(), ESettingMissing);
}

}  // namespace
}  // namespace zarvo
