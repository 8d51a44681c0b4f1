// The IP service's pure pieces: taking the address out of the IP page, the log stamp and
// file, and the version texts of its description.
#include <gtest/gtest.h>

#include "ipservice/LogIP.h"
#include "ipservice/uThreadGetIp.h"
#include "ipservice/uZarvoIP.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

TEST(IpPage, AddressLiesBetweenTheMarkerAndTheFirstBar) {
  static const struct {
    const char* Page;
    const char* Address;
  } cases[] = {
      {"<span id=\"LblIP\">200.1.2.3|</span>", "200.1.2.3"},
      {"<html><span id=\"LblIP\">200.1.2.3|10.0.0.1|</span></html>", "200.1.2.3"},
      {"LblIP\">200.1.2.3|", "200.1.2.3"},
      {"x LblIP\"> 200.1.2.3 |", " 200.1.2.3 "},        // taken as it stands
      {"LblIP\">1.1.1.1|LblIP\">2.2.2.2|", "1.1.1.1"},  // first marker
      {"<span id=\"LblIP\">200.1.2.3</span>", ""},      // no bar
      {"<span id=\"lblip\">200.1.2.3|</span>", ""},     // marker case matters
      {"<span>200.1.2.3|</span>", ""},                  // no marker
      {"a|b<span id=\"LblIP\">200.1.2.3|</span>", ""},  // first bar before the marker
      {"<span id=\"LblIP|\">200.1.2.3|</span>", ""},    // first bar inside the marker
      {"<span id=\"LblIP\">|200.1.2.3|</span>", ""},    // bar right after the marker
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtraiIP(c.Page), c.Address) << c.Page;
}

TEST(IpLog, LinesAreStampedAndTheFileHoldsExactlyTheList) {
  test::TTempDir dir;
  auto now = [] { return FromLocal(2026, 3, 4, 5, 6, 7); };
  TLogIP log(dir / kLogIPFileName, now);
  EXPECT_EQ(DtTime(now()), "[04/03/2026 05:06:07] ");
  log.Adiciona("Inicio");
  log.Adiciona("");
  log.Adiciona("Não foi possível obter o IP!\rfalhou");
  EXPECT_FALSE(std::filesystem::exists(log.Arquivo()));  // written only when asked
  log.Grava();
  EXPECT_EQ(test::ReadBytes(log.Arquivo()),
            "[04/03/2026 05:06:07] Inicio\r\n[04/03/2026 05:06:07] \r\n"
            "[04/03/2026 05:06:07] Não foi possível obter o IP!\rfalhou\r\n");
  log.Limpa();
  log.Adiciona("Inicio");
  log.Grava();
  EXPECT_EQ(test::ReadBytes(log.Arquivo()), "[04/03/2026 05:06:07] Inicio\r\n");
}

TEST(IpService, VersionTextsAndDefinition) {
  EXPECT_EQ(TZarvoIP::VersionText(), "14.001");
  EXPECT_EQ(TZarvoIP::DescriptionText(), "O ZarvoIPService está na versão 14.001");
  TServiceDefinition def = TZarvoIP::Definition();
  EXPECT_EQ(def.Name, "ZarvoIP");
  EXPECT_EQ(def.DisplayName, "ZarvoIP");
}

TEST(IpService, AfterInstallLabelsAnExistingUnitOnly) {
  test::TTempDir dir;
  TZarvoIP::ServiceAfterInstall(dir.Path());  // not installed: nothing is created
  EXPECT_FALSE(std::filesystem::exists(dir / "ZarvoIP.service"));
  TUnitInstaller installer(dir.Path(), [](const std::vector<std::string>&) {});
  installer.Install(TZarvoIP::Definition());
  TZarvoIP::ServiceAfterInstall(dir.Path());
  EXPECT_NE(test::ReadBytes(dir / "ZarvoIP.service").find("Description=O ZarvoIPService está na versão 14.001\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zarvo
