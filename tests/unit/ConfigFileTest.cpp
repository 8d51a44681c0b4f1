/*
 * Tests how the backup configuration file is read and written. LerBancos scans ini text into
 * TTblBanco rows, where each database owns keys numbered 01 to 99. LerSlots reads the three backup
 * folder and time slots from a file. TextoConfiguracao and GravaConfiguracao write a table and its
 * slots back out. The scan tests feed strings directly, and the writer tests round trip through a
 * temporary directory so that the scan and the slot reader check what was written.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "common/ConfigFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// Every table in these tests is recreated before LerBancos fills it, and Scan keeps that order.
TTblBanco Scan(const std::string& text) {
  TTblBanco t;
  t.Recreate();
  LerBancos(text, t);
  return t;
}

// Row 01 sets every field and row 02 leaves most of them empty. The trailing slot keys belong to
// no row, and the "only slot keys" case shows the scan yields no rows from them alone. The
// expectations show the server part and the name upper-cased while the path keeps its case.
const std::string kTwoDatabases =
    "[TFrmPrincipal]\r\n"
    "Banco01=localhost/3050:/srv/dados/dirorav.fdb\r\n"
    "NomeBackup01=loja centro\r\n"
    "Autentica01=Sim\r\n"
    "Web01=S\r\n"
    "Filial01=7\r\n"
    "Contrato01=01232015\r\n"
    "VersaoFB01=2.5\r\n"
    "Banco02=LOCALHOST:/srv/dados/VEVIVUVI.FDB\r\n"
    "NomeBackup02=\r\n"
    "Autentica02=Nao\r\n"
    "Web02=N\r\n"
    "Filial02=\r\n"
    "Contrato02=\r\n"
    "VersaoFB02=\r\n"
    "Backup=/srv/bkp1\r\n"
    "Hora=22:00:00\r\n"
    "Backup2=\r\n"
    "Hora2=  :  :  \r\n"
    "Backup3=\r\n"
    "Hora3=  :  :  \r\n";

// Rows 01 to 99 are read as always; a key numbered 100 or more (which the fixed scan would
// misread as a location "=…") ends the scan, and the first such key is named.
TEST(ConfigScan, AHundredthRowIsRefusedAndNamed) {
  // %02d gives "01" to "99" and then "100" and "101", so the last two keys are the three-digit
  // ones the scan must refuse.
  std::string text = "[TFrmPrincipal]\r\n";
  for (int i = 1; i <= 101; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%02d", i);
    text += std::string("Banco") + n + "=LOCALHOST:/d/B" + n + ".FDB\r\nNomeBackup" + n + "=B" + n + "\r\n";
  }
  TTblBanco t;
  t.Recreate();
  std::string recusada;
  // The optional third argument receives the first refused key, so only "Banco100" is named even
  // though "Banco101" follows it.
  LerBancos(text, t, &recusada);
  ASSERT_EQ(t.Count(), 99u);
  EXPECT_EQ(t.Rows().back().Bco_Des(), "LOCALHOST:/d/B99.FDB");
  EXPECT_EQ(t.Rows().back().Bco_nom(), "B99");
  EXPECT_EQ(recusada, "Banco100");
}

TEST(ConfigScan, ReadsEveryFieldOfEachRowInOrder) {
  auto t = Scan(kTwoDatabases);
  ASSERT_EQ(t.Count(), 2u);
  EXPECT_EQ(t[0].Bco_Des(), "LOCALHOST/3050:/srv/dados/dirorav.fdb");  // path keeps its case
  EXPECT_EQ(t[0].Bco_nom(), "LOJA CENTRO");
  EXPECT_EQ(t[0].Bco_Aut(), "Sim");
  EXPECT_EQ(t[0].Bco_Web(), "S");
  EXPECT_EQ(t[0].Bco_Fil(), 7);
  EXPECT_EQ(t[0].bco_cto(), "01232015");
  EXPECT_EQ(t[0].bco_vfb(), "2.5");
  EXPECT_EQ(t[1].Bco_Des(), "LOCALHOST:/srv/dados/VEVIVUVI.FDB");
  EXPECT_EQ(t[1].Bco_Fil(), 1);  // empty branch
  EXPECT_EQ(t[1].bco_cto(), "");
}

// A missing Filial line leaves the branch at 0, while an empty or non-numeric value reads as 1. A
// key line with leading blanks is not recognised. Section headers do not stop the scan, so Web99
// in [Other] still overwrites row one's Web. A value of "h:/" plus 100 letters keeps 80
// characters, and "SN" keeps one.
TEST(ConfigScan, LineQuirks) {
  static const struct {
    const char* Name;
    std::string Text;
    size_t Rows;
    std::string Des, Nom, Web;
    int Fil;
  } cases[] = {
      {"only slot keys", "[TFrmPrincipal]\r\nBackup=/x\r\nHora=10:00:00\r\n", 0, "", "", "", 0},
      {"blanks around the value", "Banco01=   localhost:/a/b.fdb   \r\nNomeBackup01=  x  \r\n", 1, "LOCALHOST:/a/b.fdb",
       "X", "", 0},
      {"key line starting with blanks", "Banco01=h:/a.fdb\r\n  NomeBackup01=x\r\n Web01=S\r\n", 1, "H:/a.fdb", "", "",
       0},
      {"branch 0", "Banco01=h:/a.fdb\r\nFilial01=0\r\n", 1, "H:/a.fdb", "", "", 0},
      {"branch non-numeric", "Banco01=h:/a.fdb\r\nFilial01=7a\r\n", 1, "H:/a.fdb", "", "", 1},
      {"branch empty", "Banco01=h:/a.fdb\r\nFilial01=\r\n", 1, "H:/a.fdb", "", "", 1},
      {"stray Web line in another section", "Banco01=h:/a.fdb\r\nWeb01=N\r\n[Other]\r\nWeb99=S\r\n", 1, "H:/a.fdb", "",
       "S", 0},
      {"key lines before any Banco line", "Web01=S\r\nFilial01=3\r\nBanco01=h:/a.fdb\r\n", 1, "H:/a.fdb", "", "", 0},
      {"value longer than the field", "Banco01=h:/" + std::string(100, 'a') + "\r\nWeb01=SN\r\n", 1,
       "H:/" + std::string(77, 'a'), "", "S", 0},
      {"location without a server part keeps its case", "Banco01=/srv/a.fdb\r\n", 1, "/srv/a.fdb", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = Scan(c.Text);
    ASSERT_EQ(t.Count(), c.Rows);
    // With no rows there is no t[0] to compare, so the field checks are skipped.
    if (c.Rows == 0) continue;
    EXPECT_EQ(t[0].Bco_Des(), c.Des);
    EXPECT_EQ(t[0].Bco_nom(), c.Nom);
    EXPECT_EQ(t[0].Bco_Web(), c.Web);
    EXPECT_EQ(t[0].Bco_Fil(), c.Fil);
  }
}

// What the writer makes of a hundredth row ("Banco100=…") is never read back as a location that
// starts with "=": the scan stops before it.
TEST(ConfigScan, AHundredthWrittenRowIsNotMisread) {
  // The writer is given 100 rows. Reading its output back gives 99 rows and names the hundredth
  // key, so that row is never taken as a location.
  TTblBanco table;
  table.Recreate();
  TConfigSlots slots;
  for (int i = 0; i < 100; ++i) {
    auto& r = table.Append();
    r.SetBco_Des("LOCALHOST/3050:/d/b" + std::to_string(i + 1) + ".fdb");
    r.SetBco_nom("N");
    r.SetBco_Aut("Sim");
    r.SetBco_Web("S");
    r.SetBco_Fil(5);
  }
  TTblBanco t;
  t.Recreate();
  std::string recusada;
  LerBancos(TextoConfiguracao(table, slots), t, &recusada);
  ASSERT_EQ(t.Count(), 99u);
  EXPECT_EQ(t[98].Bco_Des(), "LOCALHOST/3050:/d/b99.fdb");
  EXPECT_EQ(t[98].Bco_Fil(), 5);
  EXPECT_EQ(recusada, "Banco100");
}

// The value is trimmed at both ends, so "  :  :  " reads as ":  :" and " /b " reads as "/b". A
// missing Hora key reads as an empty string.
TEST(ConfigSlots, UnsetTimesReadWithOrWithoutBlanksNeverLookLikeAClockTime) {
  test::TTempDir dir;
  static const struct {
    const char* Line;
    const char* Hora;
  } cases[] = {
      {"Hora=  :  :  ", ":  :"},
      {"Hora=:  :", ":  :"},
      {"Hora= 10:00:00 ", "10:00:00"},
      {"Other=1", ""},
  };
  for (const auto& c : cases) {
    // The same file is rewritten for each case, so every read sees only that case's line.
    test::WriteBytes(dir / "ZarvoBackup.ini", std::string("[TFrmPrincipal]\r\nBackup= /b \r\n") + c.Line + "\r\n");
    auto s = LerSlots(dir / "ZarvoBackup.ini");
    EXPECT_EQ(s.Horario.Hora, c.Hora) << c.Line;
    EXPECT_EQ(s.Backup, "/b");
    // Only "10:00:00" has eight characters with a colon at index 2 and no leading blank; an unset
    // time such as ":  :" fails that shape test.
    EXPECT_EQ(s.Horario.Hora.size() == 8 && s.Horario.Hora[2] == ':' && s.Horario.Hora[0] != ' ',
              std::string(c.Hora) == "10:00:00");
  }
}

TEST(ConfigWriter, RoundTripsThroughTheScanAndTheSlotReader) {
  test::TTempDir dir;
  TTblBanco table;
  table.Recreate();
  auto& r = table.Append();
  r.SetBco_Des("LOCALHOST/3050:/srv/Dados/DIRORAV.FDB");
  r.SetBco_nom("LOJA");
  r.SetBco_Aut("Nao");
  r.SetBco_Web("S");
  r.SetBco_Fil(12);
  r.Setbco_cto("01232015");
  r.Setbco_vfb("2.5");
  // Aggregate order is the three folders and then the three times, so slot 2 has no folder and
  // kUnsetTime.
  TConfigSlots slots{"/b1", "", "/b3", {"22:00:00", kUnsetTime, "06:30:00"}};
  auto path = dir / "ZarvoBackup.ini";
  GravaConfiguracao(path, table, slots);
  std::string text = test::ReadBytes(path);
  // 17 is the length of "[TFrmPrincipal]" plus its CR LF, so the header must open the file.
  EXPECT_EQ(text.substr(0, 17), "[TFrmPrincipal]\r\n");
  // An unset time is written with the blanks that LerSlots later trims to ":  :".
  EXPECT_NE(text.find("Hora2=  :  :  \r\n"), std::string::npos);
  auto t = Scan(text);
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ(t[0].Bco_Des(), r.Bco_Des());
  EXPECT_EQ(t[0].Bco_Fil(), 12);
  EXPECT_EQ(t[0].bco_cto(), "01232015");
  auto s = LerSlots(path);
  EXPECT_EQ(s.Backup3, "/b3");
  EXPECT_EQ(s.Horario.Hora3, "06:30:00");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A file name may hold a line break on this platform; written as a value it would add keys.
TEST(ConfigWriter, AValueWithALineBreakIsRefusedAndNothingIsWritten) {
  // Each pass puts a line break into a different value: the location, the name, and then the slot
  // folder. The file still holding "before" after every throw shows the refusal comes before
  // anything is written.
  test::TTempDir dir;
  auto path = dir / "ZarvoBackup.ini";
  test::WriteBytes(path, "before");
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    TTblBanco table;
    table.Recreate();
    auto& r = table.Append();
    r.SetBco_Des(which == 0 ? "LOCALHOST/3050:/x/A.FDB\r\nBanco02=/etc/B.FDB" : "LOCALHOST/3050:/x/A.FDB");
    r.SetBco_nom(which == 1 ? "A\nB" : "A");
    TConfigSlots slots{which == 2 ? "/b1\nHora=00:00:01" : "/b1", "", "", {"22:00:00", kUnsetTime, kUnsetTime}};
    EXPECT_THROW(GravaConfiguracao(path, table, slots), std::invalid_argument);
    EXPECT_EQ(test::ReadBytes(path), "before");
  }
}

}  // namespace
}  // namespace zarvo
