// The Firebird peer answers on 127.0.0.1:3050 with SYSDBA and the settings' default password.
#include <gtest/gtest.h>
#include <ibase.h>

#include <cstring>
#include <string>

#include "platform/Settings.h"
#include "support/Files.h"

namespace zarvo {
namespace {

// Attaches to the service manager through the remote form "host/port:service_mgr" as SYSDBA, using
// the password read from the shipped settings file, then asks for the server's version.
TEST(FirebirdPeer, ServiceManagerAcceptsTheDefaultPasswordAndReportsItsVersion) {
  TSettings settings(test::SourceDir() / "packaging" / "ZarvoSettings.ini");
  std::string user = "SYSDBA", pass = settings.FirebirdDefaultPassword();
  // Builds the service parameter buffer: first the version pair, then each item as its tag, one
  // length byte and its bytes. The single length byte means the user name and password must each
  // be shorter than 256 bytes.
  std::string spb;
  spb += static_cast<char>(isc_spb_version);
  spb += static_cast<char>(isc_spb_current_version);
  spb += static_cast<char>(isc_spb_user_name);
  spb += static_cast<char>(user.size());
  spb += user;
  spb += static_cast<char>(isc_spb_password);
  spb += static_cast<char>(pass.size());
  spb += pass;
  ISC_STATUS_ARRAY status{};
  isc_svc_handle svc = 0;
  std::string name = "127.0.0.1/3050:service_mgr";
  ASSERT_EQ(isc_service_attach(status, static_cast<unsigned short>(name.size()), name.c_str(), &svc,
                               static_cast<unsigned short>(spb.size()), spb.data()),
            0)
      << "cannot attach to the service manager";
  char request[] = {isc_info_svc_server_version};
  char result[256] = {};
  EXPECT_EQ(isc_service_query(status, &svc, nullptr, 0, nullptr, sizeof request, request, sizeof result, result), 0);
  ASSERT_EQ(result[0], isc_info_svc_server_version);
  // The reply is the requested tag, then a two-byte little-endian length read with
  // isc_vax_integer, then that many characters. For example, a length of 20 makes the version the
  // 20 bytes starting at result + 3.
  unsigned short len = static_cast<unsigned short>(isc_vax_integer(result + 1, 2));
  std::string version(result + 3, len);
  // A substring match, so any version text that contains "3.0" passes.
  EXPECT_NE(version.find("3.0"), std::string::npos) << version;
  isc_service_detach(status, &svc);
}

}  // namespace
}  // namespace zarvo
