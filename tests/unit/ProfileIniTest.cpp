/*
 * Checks the profile reader and writer on one CRLF text: on reading, lookups by section and key,
 * trimmed blanks and the default for anything absent; on writing, replacement in place, a key
 * appended inside its section and a new section at the end.
 */
#include <gtest/gtest.h>

#include "platform/ProfileIni.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

const char* kText =
    "[TFrmPrincipal]\r\n"
    "Backup =  /srv/bkp  \r\n"
    "Hora=  :  :  \r\n"
    "[Diretorio]\r\n"
    "FormVersion=0\r\n";

TEST(ProfileIni, ReadsWithWindowsProfileSemantics) {
  static const struct {
    const char* Section;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"TFrmPrincipal", "Backup", "/srv/bkp"},  // blanks around value and key dropped
      {"tfrmprincipal", "BACKUP", "/srv/bkp"},  // names without regard to case
      {"TFrmPrincipal", "Hora", ":  :"},        // an unset time loses its outer blanks
      {"TFrmPrincipal", "FormVersion", "def"},  // other section's key
      {"Diretorio", "FormVersion", "0"},       {"Nope", "Backup", "def"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TProfileIni::ReadFrom(kText, c.Section, c.Key, "def"), c.Expected) << c.Section << "/" << c.Key;
}

TEST(ProfileIni, WriteReplacesKeyOrAddsSectionAtEnd) {
  test::TTempDir dir;
  TProfileIni ini(dir / "x.ini");
  EXPECT_EQ(ini.ReadString("A", "k", "missing"), "missing");  // missing file
  test::WriteBytes(ini.Path(), kText);
  // Names match without regard to case; the replaced line takes the caller's spelling, while the
  // section header and each untouched line keep their bytes, padding included.
  ini.WriteString("diretorio", "formversion", "1");
  // A new key goes last in its section, before the next header.
  ini.WriteString("TFrmPrincipal", "Hora2", "10:00:00");
  ini.WriteString("New", "Key", "v");
  EXPECT_EQ(test::ReadBytes(ini.Path()),
            "[TFrmPrincipal]\r\nBackup =  /srv/bkp  \r\nHora=  :  :  \r\nHora2=10:00:00\r\n"
            "[Diretorio]\r\nformversion=1\r\n[New]\r\nKey=v\r\n");
}

}  // namespace
}  // namespace zarvo
