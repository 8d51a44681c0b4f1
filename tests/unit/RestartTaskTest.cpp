// The daily restart tasks: the files the configuration program writes, the command it starts,
// and what ZarvoTasks makes of them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <sstream>

#include "config/uInfBcoTarefa.h"
#include "platform/ServiceHost.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "tasks/TaskRegistration.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// One start of the registration command as the starter lambda in CriaTarefaTest records it: the
// program path and its argument list, kept in place of launching a process.
struct TStarted {
  std::string Program;
  std::vector<std::string> Args;
};

// The temp folder's path with a trailing slash, the form the expectations join directly to names
// such as "ZarvoTasks" or "ZarvoBackup_1.xml".
std::string Folder(const test::TTempDir& d) { return d.Path().string() + "/"; }

// InicioDaTarefa takes the date of the given day and the slot time minus one minute, so "02:00:00"
// gives 01:59:00 on the 9th and "00:00:30" rolls back to 23:59:30 on the 8th. A zero time, the
// blank mask, an hour of 25, a minute of 60, a half-filled mask or an empty string give no value,
// which value_or turns into "".
TEST(RestartTask, StartBoundaryIsOneMinuteBeforeTheSlot) {
  static const struct {
    const char* Time;
    const char* Expected;  // "" = nothing at all
  } cases[] = {
      {"02:00:00", "2026-12-09T01:59:00"},
      {"00:01:00", "2026-12-09T00:00:00"},
      {"23:59:59", "2026-12-09T23:58:59"},
      // One minute before the first minute of the day is on the day before.
      {"00:00:30", "2026-12-08T23:59:30"},
      {"00:00:00", ""},
      {"  :  :  ", ""},
      {"25:00:00", ""},
      {"10:60:00", ""},
      {"1 :  :  ", ""},
      {"", ""},
  };
  // The 15:30 time of day appears in no expected result; only the date of this point is used.
  TTimePoint day = FromLocal(2026, 12, 9, 15, 30, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Time);
    EXPECT_EQ(InicioDaTarefa(day, c.Time).value_or(""), c.Expected);
  }
  // The one-minute step also crosses a year: 00:00:10 on 1 January 2027 becomes 23:59:10 on 31
  // December 2026.
  EXPECT_EQ(InicioDaTarefa(FromLocal(2027, 1, 1, 8, 0, 0), "00:00:10").value_or(""), "2026-12-31T23:59:10");
}

// Each TCriaTarefa built here gets the temp folder, a clock fixed at 9 December 2026 15:30 and a
// starter that only appends to FStarted, so no process is started.
class CriaTarefaTest : public ::testing::Test {
 protected:
  test::TTempDir FDir{"zarvo-tasks"};
  std::vector<TStarted> FStarted;
  // The command defaults to the bare name "ZarvoTasks"; the first test expects it to be started as
  // the program folder plus that name.
  TCriaTarefa Tarefa(std::string command = "ZarvoTasks") {
    return TCriaTarefa(
        FDir.Path(), std::move(command), [] { return FromLocal(2026, 12, 9, 15, 30, 0); },
        [this](const std::string& p, const std::vector<std::string>& a) {
          FStarted.push_back({p, a});
        });
  }
  // The fixture holds "@PROGRAMDIR@" where the folder goes. 12 is the length of that placeholder,
  // and only its first occurrence is replaced.
  std::string Expected() {
    std::string e = test::ReadBytes(test::SourceDir() / "tests" / "fixtures" / "ZarvoBackup_1.xml");
    e.replace(e.find("@PROGRAMDIR@"), 12, Folder(FDir));
    return e;
  }
};

// Slot "1" names both the definition file, ZarvoBackup_1.xml, and the task, "Zarvo Backup 1". The
// batch file has two CRLF-ended lines. The command is started exactly once, after both files
// exist.
TEST_F(CriaTarefaTest, WritesBothFilesByteExactAndStartsTheRegistration) {
  Tarefa().Executa("1", "02:00:00");
  EXPECT_EQ(test::ReadBytes(FDir / "ReiniciaBackup.bat"), "sc stop ZarvoBackup\r\nsc start ZarvoBackup\r\n");
  EXPECT_EQ(test::ReadBytes(FDir / "ZarvoBackup_1.xml"), Expected());
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(FStarted[0].Program, Folder(FDir) + "ZarvoTasks");
  EXPECT_EQ(FStarted[0].Args, (std::vector<std::string>{"/create", "/tn", "Zarvo Backup 1", "/xml",
                                                        Folder(FDir) + "ZarvoBackup_1.xml", "/f"}));
}

// FStarted and the folder are shared across the three iterations, so an empty folder and an empty
// list after each one show that none of these times wrote or started anything.
TEST_F(CriaTarefaTest, InvalidOrZeroTimesWriteAndStartNothing) {
  for (const char* t : {"00:00:00", "  :  :  ", "25:00:00"}) {
    SCOPED_TRACE(t);
    Tarefa().Executa("2", t);
    EXPECT_TRUE(fs::is_empty(FDir.Path()));
    EXPECT_TRUE(FStarted.empty());
  }
}

// First only the definition write fails, then, with the whole folder gone, the batch write fails
// too. Each raises before the command would be started.
TEST_F(CriaTarefaTest, AFileThatCannotBeWrittenRaisesAndStartsNothing) {
  // The batch file is written, the definition is not (a folder stands in its place).
  fs::create_directories(FDir / "ZarvoBackup_1.xml");
  EXPECT_ANY_THROW(Tarefa().Executa("1", "02:00:00"));
  EXPECT_TRUE(FStarted.empty());
  fs::remove_all(FDir.Path());
  EXPECT_ANY_THROW(Tarefa().Executa("2", "02:00:00"));
  EXPECT_TRUE(FStarted.empty());
  // Puts the folder back as the fixture made it.
  fs::create_directories(FDir.Path());
}

// The folder is escaped as &amp;, &lt; and &gt; inside Command. The expected text also fixes the
// quote and blank before the path and the blank and CRLF after the element.
TEST_F(CriaTarefaTest, AProgramFolderWithXmlCharactersStaysValidXml) {
  std::string xml = TextoDefinicaoTarefa("2026-12-09T01:59:00", "/opt/a&b<c>/");
  EXPECT_NE(xml.find("<Command>\" /opt/a&amp;b&lt;c&gt;/ReiniciaBackup.bat\"</Command> \r\n"), std::string::npos);
}

// The real start: a fake registration command records the arguments it was given.
TEST_F(CriaTarefaTest, TheCommandIsStartedWithoutAShellWithItsArguments) {
  // The script writes each argument on its own line into a .tmp file and then renames it, so the
  // poll below sees args.txt only when it is complete. The blank in "fake tasks" checks that the
  // path reaches the start as one piece.
  fs::path record = FDir / "args.txt";
  fs::path fake = FDir / "fake tasks";
  test::WriteBytes(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                             ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n");
  fs::permissions(fake, fs::perms::owner_all);
  // No starter is passed, so this TCriaTarefa starts the command itself. The loop then waits up to
  // 10 seconds in 20 ms steps, because the command may still be running when Executa returns.
  TCriaTarefa(FDir.Path(), fake.string(), [] { return FromLocal(2026, 12, 9, 15, 30, 0); }).Executa("3", "08:00:00");
  QElapsedTimer t;
  t.start();
  while (!fs::exists(record) && t.elapsed() < 10000) QThread::msleep(20);
  ASSERT_TRUE(fs::exists(record)) << "the command was not started";
  // "Zarvo Backup 3" must arrive as one argument. A command line split on blanks would have made
  // it three.
  EXPECT_EQ(test::ReadBytes(record), "/create\n/tn\nZarvo Backup 3\n/xml\n" + Folder(FDir) + "ZarvoBackup_3.xml\n/f\n");
}

// ZarvoTasks: a definition and its batch become a timer and a oneshot service.
class ZarvoTasksTest : public CriaTarefaTest {
 protected:
  // The folder RegistraTarefa writes units into. It is not created beforehand, so the refusal test
  // can check that it never appears.
  fs::path Units() { return FDir / "units"; }
  std::vector<std::vector<std::string>> FRun;
  // systemctl as a recorder that answers rc.
  TExecutaComando Systemctl(int rc) {
    // Records each argv it is given and answers every call with the same rc.
    return [this, rc](const std::vector<std::string>& argv) {
      FRun.push_back(argv);
      return rc;
    };
  }
  // The arguments go through LerPedidoTarefa first, so a malformed line throws before anything is
  // written. The error stream's text is kept in FErr. FRun is not cleared here.
  int Registra(const std::vector<std::string>& args, int rc = 0) {
    std::ostringstream err;
    int r = RegistraTarefa(LerPedidoTarefa(args), FDir.Path(), Units(), Systemctl(rc), err);
    FErr = err.str();
    return r;
  }
  // Clears FRun first, so the later checks see only this delete's systemctl calls.
  int Apaga(const std::string& nome, int rc = 0) {
    FRun.clear();
    std::ostringstream err;
    int r = ApagaTarefa(LerPedidoTarefa({"/delete", "/tn", nome, "/f"}), Units(), Systemctl(rc), err);
    FErr = err.str();
    return r;
  }
  std::string FErr;
};

// This is the full path: Executa writes the definition and records the arguments, then Registra
// reads that definition back. StartBoundary 01:59:00 becomes a daily OnCalendar time, and the
// batch's stop/start pair becomes two ExecStart lines of a oneshot service. daemon-reload must run
// before the timer is enabled.
TEST_F(ZarvoTasksTest, ADefinitionBecomesADailyTimerThatRestartsTheBackupService) {
  Tarefa().Executa("1", "02:00:00");
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(Registra(FStarted[0].Args), 0);
  std::string timer = test::ReadBytes(Units() / "zarvo-task-1.timer");
  EXPECT_NE(timer.find("OnCalendar=*-*-* 01:59:00\n"), std::string::npos) << timer;
  EXPECT_NE(timer.find("Unit=zarvo-task-1.service\n"), std::string::npos) << timer;
  EXPECT_NE(timer.find("WantedBy=timers.target"), std::string::npos) << timer;
  std::string service = test::ReadBytes(Units() / "zarvo-task-1.service");
  EXPECT_NE(service.find("Type=oneshot\nExecStart=systemctl stop ZarvoBackup.service\n"
                         "ExecStart=systemctl start ZarvoBackup.service\n"),
            std::string::npos)
      << service;
  EXPECT_EQ(FRun, (std::vector<std::vector<std::string>>{{"systemctl", "daemon-reload"},
                                                         {"systemctl", "enable", "--now", "zarvo-task-1.timer"}}));
}

// With rc 1 the first call, daemon-reload, already fails. Registra returns 1 and names that
// command in the error text, but leaves the written timer in place.
TEST_F(ZarvoTasksTest, ASystemctlFailureIsReportedButTheUnitsStay) {
  Tarefa().Executa("2", "14:30:00");
  EXPECT_EQ(Registra(FStarted.at(0).Args, 1), 1);
  EXPECT_NE(FErr.find("systemctl daemon-reload"), std::string::npos) << FErr;
  EXPECT_TRUE(fs::exists(Units() / "zarvo-task-2.timer"));
}

// Every case starts from the good definition and changes one thing. An empty Batch means the
// standard text from TextoReiniciaBackup. Each refusal must throw ETarefaRecusada before the units
// folder exists and before any systemctl call.
TEST_F(ZarvoTasksTest, RefusedDefinitionsWriteNothing) {
  Tarefa().Executa("1", "02:00:00");
  std::string good = test::ReadBytes(FDir / "ZarvoBackup_1.xml");
  // Copies the good text and swaps the first occurrence of from, which must be present in it.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    const char* Name;
    std::string Definition;
    std::string Batch;
    std::string TaskName;
  } cases[] = {
      {"not XML", "<Task><Triggers>", "", "Zarvo Backup 1"},
      {"no start boundary", replace("<StartBoundary>2026-12-09T01:59:00</StartBoundary>", ""), "", "Zarvo Backup 1"},
      {"a bad time", replace("T01:59:00", "T31:59:00"), "", "Zarvo Backup 1"},
      {"not daily", replace("<DaysInterval>1<", "<DaysInterval>2<"), "", "Zarvo Backup 1"},
      {"another line in the batch", good, "sc stop ZarvoBackup\r\nrm -rf /\r\n", "Zarvo Backup 1"},
      {"a service name with a blank", good, "sc stop Zarvo Backup\r\n", "Zarvo Backup 1"},
      {"another service", good, "sc stop ZarvoBackup\r\nsc stop ssh\r\n", "Zarvo Backup 1"},
      {"a batch outside the program folder", replace(Folder(FDir) + "ReiniciaBackup.bat", "/etc/passwd"), "",
       "Zarvo Backup 1"},
      {"a relative batch", replace(Folder(FDir) + "ReiniciaBackup.bat", "ReiniciaBackup.bat"), "", "Zarvo Backup 1"},
      {"a foreign task name", good, "", "Other Task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteBytes(FDir / "ZarvoBackup_1.xml", c.Definition);
    test::WriteBytes(FDir / "ReiniciaBackup.bat", c.Batch.empty() ? TextoReiniciaBackup() : c.Batch);
    std::vector<std::string> args{"/create", "/tn", c.TaskName, "/xml", (FDir / "ZarvoBackup_1.xml").string(), "/f"};
    EXPECT_THROW(Registra(args), ETarefaRecusada);
    EXPECT_FALSE(fs::exists(Units()));
    EXPECT_TRUE(FRun.empty());
  }
}

// Switches may start with "/" or "-" in any case, and "/f" sets Substitui. The refused lines are:
// nothing at all, /tn without a value, no /tn, no /create, an unknown switch, /delete without a
// name, /delete with /xml, and both actions at once.
TEST_F(ZarvoTasksTest, CommandLine) {
  auto p = LerPedidoTarefa({"/CREATE", "-tn", "Zarvo Backup 2", "/Xml", "/a/b.xml", "/F"});
  EXPECT_EQ(p.Nome, "Zarvo Backup 2");
  EXPECT_EQ(p.Definicao, "/a/b.xml");
  EXPECT_TRUE(p.Substitui);
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{},
                                             {"/create", "/tn"},
                                             {"/create", "/xml", "x"},
                                             {"/tn", "a", "/xml", "x"},
                                             {"/create", "/tn", "a", "/xml", "x", "/z"},
                                             {"/delete"},
                                             {"/delete", "/tn", "a", "/xml", "x"},
                                             {"/create", "/delete", "/tn", "a", "/xml", "x"}})
    EXPECT_THROW(LerPedidoTarefa(bad), ETarefaRecusada);
  // A delete request needs only /tn; it sets Apaga and keeps the name as given.
  auto d = LerPedidoTarefa({"/Delete", "/tn", "Zarvo Backup 3", "/f"});
  EXPECT_TRUE(d.Apaga);
  EXPECT_EQ(d.Nome, "Zarvo Backup 3");
}

// A deleted task never fires again: its timer is stopped and disabled before its units go.
TEST_F(ZarvoTasksTest, DeleteStopsTheTimerAndRemovesBothUnitsAndOnlyOurs) {
  // Two slots are registered, then two names outside the task form are refused without any
  // systemctl call. One is a foreign name, the other the right name with more text after it.
  Tarefa().Executa("1", "02:00:00");
  ASSERT_EQ(Registra(FStarted.at(0).Args), 0);
  Tarefa().Executa("2", "03:00:00");
  ASSERT_EQ(Registra(FStarted.at(1).Args), 0);
  EXPECT_THROW(Apaga("Other Task"), ETarefaRecusada);
  EXPECT_THROW(Apaga("Zarvo Backup 1; rm -rf /"), ETarefaRecusada);
  EXPECT_TRUE(FRun.empty());

  // The timer is disabled and stopped before the reload. Both units of slot 1 are removed and slot
  // 2's stay.
  EXPECT_EQ(Apaga("Zarvo Backup 1"), 0);
  EXPECT_EQ(FRun, (std::vector<std::vector<std::string>>{{"systemctl", "disable", "--now", "zarvo-task-1.timer"},
                                                         {"systemctl", "daemon-reload"}}));
  EXPECT_FALSE(fs::exists(Units() / "zarvo-task-1.timer"));
  EXPECT_FALSE(fs::exists(Units() / "zarvo-task-1.service"));
  EXPECT_TRUE(fs::exists(Units() / "zarvo-task-2.timer"));  // the other slot's task stays
  // Already gone: nothing to do, and that is success.
  EXPECT_EQ(Apaga("Zarvo Backup 1"), 0);
  // With no units left, the repeated delete calls nothing and returns 0.
  EXPECT_TRUE(FRun.empty());
  // systemctl failing is reported, but the files go all the same: the task cannot fire after
  // the next reload.
  EXPECT_EQ(Apaga("Zarvo Backup 2", 5), 1);
  // Every call answers 5, so the delete returns 1 and names the failed disable command, yet the
  // timer file is removed anyway.
  EXPECT_NE(FErr.find("systemctl disable --now zarvo-task-2.timer"), std::string::npos) << FErr;
  EXPECT_FALSE(fs::exists(Units() / "zarvo-task-2.timer"));
}

TEST_F(ZarvoTasksTest, WithoutReplaceAnExistingTaskIsKept) {
  Tarefa().Executa("1", "02:00:00");
  auto args = FStarted.at(0).Args;
  EXPECT_EQ(Registra(args), 0);
  // Drops "/f", the last argument, so the second registration of the same task is refused.
  args.pop_back();  // no "/f"
  EXPECT_THROW(Registra(args), ETarefaRecusada);
}

// The real program, with systemctl replaced by a fake that records its arguments.
TEST_F(ZarvoTasksTest, TheProgramRegistersThroughSystemctl) {
  // Slot 3 at 20:15 should become OnCalendar 20:14. The bin folder comes first in PATH, so
  // "systemctl" resolves to the script that appends its arguments to systemctl.log.
  Tarefa().Executa("3", "20:15:00");
  fs::path bin = FDir / "bin";
  fs::create_directories(bin);
  test::WriteBytes(bin / "systemctl", "#!/bin/sh\necho \"$@\" >> '" + (FDir / "systemctl.log").string() + "'\n");
  fs::permissions(bin / "systemctl", fs::perms::owner_all);
  // The program finds the units folder through UnitDir under [Platform] in ZarvoSettings.ini,
  // inside the folder that ZARVO_PROGRAM_DIR points to.
  test::WriteBytes(FDir / "ZarvoSettings.ini", "[Platform]\nUnitDir=" + Units().string() + "\n");
  std::vector<std::string> args = FStarted.at(0).Args;
  test::TChildProcess p((test::BinDir() / "ZarvoTasks").string(), args,
                        {"ZARVO_PROGRAM_DIR=" + FDir.Path().string(), "PATH=" + bin.string() + ":/usr/bin:/bin"});
  EXPECT_EQ(p.Wait(std::chrono::seconds(30)), 0);
  EXPECT_NE(test::ReadBytes(Units() / "zarvo-task-3.timer").find("OnCalendar=*-*-* 20:14:00"), std::string::npos);
  EXPECT_EQ(test::ReadBytes(FDir / "systemctl.log"), "daemon-reload\nenable --now zarvo-task-3.timer\n");

  test::TChildProcess d((test::BinDir() / "ZarvoTasks").string(), {"/delete", "/tn", "Zarvo Backup 3", "/f"},
                        {"ZARVO_PROGRAM_DIR=" + FDir.Path().string(), "PATH=" + bin.string() + ":/usr/bin:/bin"});
  EXPECT_EQ(d.Wait(std::chrono::seconds(30)), 0);
  EXPECT_FALSE(fs::exists(Units() / "zarvo-task-3.timer"));
  // The log keeps every call in order: the registration's reload and enable, then the delete's
  // disable and reload.
  EXPECT_EQ(test::ReadBytes(FDir / "systemctl.log"),
            "daemon-reload\nenable --now zarvo-task-3.timer\ndisable --now zarvo-task-3.timer\ndaemon-reload\n");
}

}  // namespace
}  // namespace zarvo
