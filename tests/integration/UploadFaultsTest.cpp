// Faults during the cloud upload: a store that refuses pieces, a stop in the middle, and the
// sets an interrupted run leaves staged. At every moment the container must hold one complete
// set (a manifest and every piece it names) of last week or of this week.
#include <regex>
#include <thread>

#include "integration/BackupUploadFixture.h"
#include "backupset/UltimasExecucoes.h"
#include "common/Md5.h"
#include "platform/StopRequest.h"
#include "support/Loopback.h"

namespace zarvo {
namespace {

const std::string kStage = TEnvioAzure::kPrefixoPreparo;

class UploadFaults : public BackupUploadFixture {
 protected:
  void TearDown() override {
    ClearStopRequest();
    BackupUploadFixture::TearDown();
  }

  void Put(const std::string& name, const std::string& bytes) {
    TCloudResponseInfo info;
    ASSERT_TRUE(Client()->PutBlockBlob(FContrato, name, bytes, {}, info)) << name << ": " << info.StatusMessage;
  }
  // A set of bytes cut in pieces of 4 MiB under dir, as a run publishes it; the manifest
  // only when asked for.
  void PutSet(const std::string& dir, const std::string& base, const std::string& bytes, bool manifest = true) {
    TCloudResponseInfo info;
    Client()->CreateContainer(FContrato, info);
    std::string lines;
    size_t n = bytes.size() / TEnvioAzure::kTamanhoParte + 1;
    for (size_t i = 0; i < n; ++i) {
      std::string name = base + "." + std::string(i < 9 ? "000" : "00") + std::to_string(i + 1);
      Put(dir + name, bytes.substr(i * TEnvioAzure::kTamanhoParte, TEnvioAzure::kTamanhoParte));
      lines += name + "\r\n";
    }
    if (manifest) Put(dir + base + ".fmd", lines);
  }
  std::optional<std::string> Joined(const std::string& dir, const std::string& base) {
    return test::JoinedSet(*Client(), FContrato, dir, base);
  }
  std::vector<std::string> Staged() {
    std::vector<std::string> r;
    for (const auto& b : Blobs())
      if (b.rfind(kStage, 0) == 0) r.push_back(b);
    return r;
  }
  bool Logged(const std::string& part) {
    auto log = Log();
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  // Where a staged set of this engine (or of another owner) lies.
  std::string StageRoot(const std::string& base, const std::string& dono = "", const std::string& stamp = "20261201000000") {
    return kStage + base + "/" + (dono.empty() ? FEngine->Envio().Dono() : dono) + "." + stamp + "/";
  }
  // A staged set as a run leaves it: pieces, then its record and its manifest.
  void PutStaged(const std::string& at, const std::string& base, const std::string& bytes, bool manifest = true) {
    PutSet(at, base, bytes, false);
    TRegistroPreparo reg{bytes.size(), bytes.size() / TEnvioAzure::kTamanhoParte + 1, Md5Hex(bytes), 1, 5};
    Put(at + base + TEnvioAzure::kExtRegistro, reg.Texto());
    if (manifest) {
      std::string lines;
      for (uint64_t i = 1; i <= reg.Partes; ++i) lines += base + ".000" + std::to_string(i) + "\r\n";
      Put(at + base + ".fmd", lines);
    }
  }
  void FreshContainer() {
    TCloudResponseInfo info;
    Client()->DeleteContainer(FContrato, info);
    for (int i = 0; i < 50 && Client()->CreateContainer(FContrato, info) == false; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // "Enviando: " lines of staged names ending in suffix.
  long CountSent(const std::string& suffix) {
    auto log = Log();
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.find("Enviando: " + kStage) != std::string::npos && EndsText(suffix, l);
    });
  }
};

TEST_F(UploadFaults, AStoreThatRefusesPiecesLeavesLastWeeksSetWhole) {
  const std::string dir = "1-01-seg-loja/";
  std::string old = Upload("1-01-Seg-LOJA", 9000000, 1);
  // The store stops taking pieces after the first: the moment last week's set used to be gone.
  FProxy.SetRefuse([](const std::string& method, const std::string& path) {
    return method == "PUT" && path.find(".zarvo-staging") != std::string::npos &&
           path.find("loja.0001") == std::string::npos;
  });
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(9500000, 2));
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_FALSE(FEngine->EnviaBackupAzure(archive.string(), FRow));
  EXPECT_TRUE(Logged(" - Erro Upload - ")) << ::testing::PrintToString(Log());
  EXPECT_EQ(Joined(dir, "1-01-seg-loja"), old);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
}

TEST_F(UploadFaults, TheManifestFollowsEveryPieceAndThePublicationReplacesOnlyACompleteSet) {
  Upload("1-01-Seg-LOJA", 9000000, 1);
  std::string now = Upload("1-01-Seg-LOJA", 5000000, 2);
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), now);
  EXPECT_EQ(Blobs(), (std::vector<std::string>{"1-01-seg-loja/1-01-seg-loja.0001", "1-01-seg-loja/1-01-seg-loja.0002",
                                               "1-01-seg-loja/1-01-seg-loja.fmd"}));

  // Of the second upload: where each step began and ended.
  auto ev = FProxy.Events();
  auto second = std::find_if(ev.rbegin(), ev.rend(), [](const std::string& e) {
    return e.rfind("> PUT ", 0) == 0 && e.find("loja.0001") != std::string::npos;
  });
  ASSERT_NE(second, ev.rend());
  std::vector<std::string> events(second.base() - 1, ev.end());
  auto first = [&](const std::string& prefix, const std::string& part) {
    auto it = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
      return e.rfind(prefix, 0) == 0 && e.find(part) != std::string::npos;
    });
    return it - events.begin();
  };
  auto last = [&](const std::string& prefix, const std::string& part) {
    long r = -1;
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].rfind(prefix, 0) == 0 && events[i].find(part) != std::string::npos) r = static_cast<long>(i);
    return r;
  };
  const long n = static_cast<long>(events.size());
  const std::string published = FContrato + "/1-01-seg-loja/1-01-seg-loja.";
  // Every step looked for happened.
  for (const auto& [prefix, part] : std::vector<std::pair<std::string, std::string>>{{"> PUT ", ".registro"},
                                                                                     {"> PUT ", ".fmd"},
                                                                                     {"> DELETE ", published + "fmd"},
                                                                                     {"< DELETE ", published + "fmd"},
                                                                                     {"> DELETE ", published + "0003"},
                                                                                     {"> COPY ", "loja.0001"},
                                                                                     {"> COPY ", ".fmd"}})
    ASSERT_LT(first(prefix, part), n) << prefix << part << "\n" << ::testing::PrintToString(events);
  // The staged record and manifest go up after every piece was answered, the manifest last...
  EXPECT_GT(first("> PUT ", ".registro"), last("< PUT ", "loja.000")) << ::testing::PrintToString(events);
  EXPECT_GT(first("> PUT ", ".fmd"), last("< PUT ", ".registro")) << ::testing::PrintToString(events);
  // ...last week's manifest goes only after that, then its pieces, then the new pieces are
  // copied, the manifest last.
  EXPECT_GT(first("> DELETE ", published + "fmd"), last("< PUT ", ".fmd"));
  EXPECT_GT(first("> DELETE ", published + "0003"), first("< DELETE ", published + "fmd"));
  EXPECT_GT(first("> COPY ", "loja.0001"), last("< DELETE ", published + "000"));
  EXPECT_GT(first("> COPY ", ".fmd"), last("< COPY ", "loja.000"));
}

// What a run killed at each moment leaves, or a store that damaged it, and what the next start
// makes of it: one complete set, the old or the new, or — where neither can be proven — every
// piece left in place and a line saying so.
TEST_F(UploadFaults, AStagedSetIsPublishedOnlyWhenItProvesCompleteAndNothingUnprovenIsDeleted) {
  const std::string base = "1-01-seg-loja", dir = base + "/", stage = StageRoot(base) + dir;
  const std::string old = Pattern(9000000, 1), now = Pattern(5000000, 2);
    const std::string reg = TEnvioAzure::kExtRegistro;
  const std::string otherSize = TRegistroPreparo{5000001, 2, std::string(32, 'A'), 1, 5}.Texto();
  const struct {
    const char* Fault;
    std::string Delete;                   // a staged name removed
    std::string Replace, With;            // a staged name given other bytes
    bool Whole;                           // the staged set is still provably complete
  } cases[] = {
      {"none", "", "", "", true},
      {"no manifest (killed while the pieces went up)", ".fmd", "", "", false},
      {"an empty manifest", "", ".fmd", "", false},
      {"a garbage manifest", "", ".fmd", "\x01\x02zz\r\n", false},
      {"a manifest naming fewer pieces", "", ".fmd", base + ".0001\r\n", false},
      {"a manifest naming more pieces", "", ".fmd", base + ".0001\r\n" + base + ".0002\r\n" + base + ".0003\r\n", false},
      {"a piece of the wrong size", "", ".0001", "short", false},
      {"a piece missing", ".0002", "", "", false},
      {"no record", reg, "", "", false},
      {"a record of another size", "", reg, otherSize, false},
  };
  for (const auto& c : cases) {
    for (bool oldManifest : {true, false}) {
      SCOPED_TRACE(std::string(c.Fault) + (oldManifest ? ", last week's manifest there" : ", last week's manifest deleted"));
      FreshContainer();
      FRelatorios.clear();
      PutSet(dir, base, old, oldManifest);
      PutStaged(stage, base, now);
      TCloudResponseInfo info;
      if (!c.Delete.empty()) Client()->DeleteBlob(FContrato, stage + base + c.Delete, info);
      if (!c.Replace.empty()) Put(stage + base + c.Replace, c.With);
      const auto before = Blobs();

      FEngine->RunLog().IniciaExecucao();
      ASSERT_TRUE(FEngine->Envio().ConexaoAzure());
      std::vector<TConjuntoPublicado> publicados;
      auto d = FEngine->Envio().RecuperaEnviosPendentes(FContrato, publicados);
      if (c.Whole) {
        EXPECT_EQ(d, TEnvioAzure::EDesfecho::Nada);
        EXPECT_EQ(Joined(dir, base), now);
        EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
        // Last week's third piece is not part of this week's set.
        auto names = Blobs();
        EXPECT_EQ(std::count(names.begin(), names.end(), dir + base + ".0003"), 0);
        EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " concluído na nuvem")) << ::testing::PrintToString(Log());
        ASSERT_EQ(publicados.size(), 1u);
        EXPECT_EQ(publicados[0].Registro.Tamanho, now.size());
        EXPECT_EQ(publicados[0].Registro.Md5, Md5Hex(now));
      } else if (oldManifest) {
        EXPECT_EQ(d, TEnvioAzure::EDesfecho::Nada);
        EXPECT_EQ(Joined(dir, base), old);
        EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
        EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " descartado")) << ::testing::PrintToString(Log());
        EXPECT_TRUE(publicados.empty());
      } else {
        EXPECT_EQ(d, TEnvioAzure::EDesfecho::Mantido);
        EXPECT_EQ(Blobs(), before);
        EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " sem nenhum conjunto completo na nuvem"))
            << ::testing::PrintToString(Log());
        EXPECT_TRUE(publicados.empty());
      }
    }
  }
}

// A set left that could not be proven stays until a new complete set of that name is
// published; the new run is not held up by it.
TEST_F(UploadFaults, TheNextRunOfTheSameNameSettlesWhatAnInterruptedOneStaged) {
  const std::string base = "1-01-seg-loja", dir = base + "/";
  std::string old = Upload("1-01-Seg-LOJA", 5000000, 1);
  // Left by a run killed while its pieces went up: three pieces, no manifest.
  PutStaged(StageRoot(base) + dir, base, Pattern(9000000, 9), false);
  std::string now = Upload("1-01-Seg-LOJA", 300, 3);
  EXPECT_EQ(Joined(dir, base), now);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
  EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " descartado")) << ::testing::PrintToString(Log());

  // Neither set complete: the run stages beside the leftovers and removes them once its own
  // set is published.
  TCloudResponseInfo info;
  Client()->DeleteBlob(FContrato, dir + base + ".fmd", info);
  PutStaged(StageRoot(base) + dir, base, Pattern(9000000, 9), false);
  FEngine->RunLog().IniciaExecucao();
  now = Upload("1-01-Seg-LOJA", 4200000, 4);
  EXPECT_EQ(Joined(dir, base), now);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
  EXPECT_TRUE(Logged(" sem nenhum conjunto completo na nuvem")) << ::testing::PrintToString(Log());
  EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " descartado")) << ::testing::PrintToString(Log());
}

TEST_F(UploadFaults, WhatCannotBeSeenIsNeitherPublishedNorRemoved) {
  const std::string base = "1-01-seg-loja", dir = base + "/", stage = StageRoot(base) + dir;
  std::string old = Upload("1-01-Seg-LOJA", 5000000, 1);
  // A whole staged set whose manifest cannot be read, over a published set without manifest.
  PutStaged(stage, base, Pattern(5000000, 2));
  TCloudResponseInfo info;
  Client()->DeleteBlob(FContrato, dir + base + ".fmd", info);
  FProxy.SetRefuse([](const std::string& method, const std::string& path) {
    return method == "GET" && path.find(".zarvo-staging") != std::string::npos &&
           path.find(".fmd") != std::string::npos;
  });
  ASSERT_TRUE(FEngine->Envio().ConexaoAzure());
  std::vector<TConjuntoPublicado> publicados;
  EXPECT_EQ(FEngine->Envio().RecuperaEnviosPendentes(FContrato, publicados), TEnvioAzure::EDesfecho::Mantido);
  EXPECT_EQ(Joined(stage, base), Pattern(5000000, 2));
  EXPECT_FALSE(Logged(" - Envio interrompido")) << ::testing::PrintToString(Log());

  // Nor is a new set staged over it: the upload gives up before anything is sent.
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(300, 3));
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_THROW(FEngine->EnviaBackupAzure(archive.string(), FRow), std::runtime_error);
  EXPECT_EQ(Joined(stage, base), Pattern(5000000, 2));
  // Once it can be seen, a tick settles it, and it is reported.
  FProxy.SetRefuse({});
  FEngine->TimerTimer();
  EXPECT_EQ(Joined(dir, base), Pattern(5000000, 2));
  EXPECT_TRUE(Staged().empty());
  ASSERT_EQ(FRelatorios.size(), 1u);
  EXPECT_EQ(FRelatorios[0].TamanhoZip, 5000000);
  EXPECT_EQ(FRelatorios[0].Contrato, FContrato);
  FEngine->TimerTimer();
  EXPECT_EQ(FRelatorios.size(), 1u);
}

// Another service's staged set is its own business until it is a day old.
TEST_F(UploadFaults, AnotherServicesStagedSetIsLeftAloneUntilItIsAnOrphan) {
  const std::string base = "1-01-seg-loja", dir = base + "/";
  Upload("1-01-Seg-LOJA", 5000000, 1);
  const std::string recent = StageRoot(base, "0123456789abcdef", "22001231000000") + dir;
  const std::string orphan = StageRoot(base, "fedcba9876543210", "20200101000000") + dir;
  PutStaged(recent, base, Pattern(300, 2), false);
  PutStaged(orphan, base, Pattern(300, 3), false);
  ASSERT_TRUE(FEngine->Envio().ConexaoAzure());
  std::vector<TConjuntoPublicado> publicados;
  FEngine->Envio().RecuperaEnviosPendentes(FContrato, publicados);
  EXPECT_EQ(Joined(dir, base), Pattern(5000000, 1));
  auto staged = Staged();
  EXPECT_TRUE(std::all_of(staged.begin(), staged.end(), [&](const std::string& n) { return n.rfind(recent, 0) == 0; }))
      << ::testing::PrintToString(staged);
  EXPECT_FALSE(staged.empty());
  // Nor does an upload of the same name touch it.
  Upload("1-01-Seg-LOJA", 400, 4);
  EXPECT_EQ(Staged(), staged);
}

// The log of an upload, reduced to what each line says, in order.
std::vector<std::string> Steps(const std::vector<std::string>& log) {
  static const std::vector<std::pair<std::regex, std::string>> kinds = {
      {std::regex("Enviando: \\.zarvo-staging/.*\\.[0-9]{4}$"), "sends a piece to its staged name"},
      {std::regex("Enviando: \\.zarvo-staging/.*\\.registro$"), "sends the record"},
      {std::regex("Enviando: \\.zarvo-staging/.*\\.fmd$"), "sends the manifest"},
      {std::regex("Verificando: 1-01-seg-loja/1-01-seg-loja\\.fmd$"), "reads last week's manifest"},
      {std::regex("Deletando: 1-01-seg-loja/1-01-seg-loja\\.fmd$"), "deletes last week's manifest"},
      {std::regex("Deletando: 1-01-seg-loja/1-01-seg-loja\\.[0-9]{4}$"), "deletes last week's pieces"},
      {std::regex("^ - Erro na publicação de 1-01-seg-loja - "), "the publication failed"},
      {std::regex("^ - Nova tentativa de publicação de 1-01-seg-loja falhou"), "a retry failed"},
      {std::regex("^ - Backup 1-01-seg-loja/1-01-seg-loja\\.fmd publicado na nuvem \\(2 partes\\)$"), "published"},
      {std::regex("^ - Envio interrompido de 1-01-seg-loja concluído na nuvem$"), "completed"},
      {std::regex("Deletando: .*\\.fmd$"), "DELETES ANOTHER MANIFEST"},
  };
  std::vector<std::string> r;
  for (const auto& l : log)
    for (const auto& [re, kind] : kinds)
      if (std::regex_search(l, re)) {
        if (r.empty() || r.back() != kind) r.push_back(kind);
        break;
      }
  return r;
}

// A normal run, and one whose publication the store refuses until it relents: the log tells
// each step in order, a later tick completes the publication, and the report goes out once.
TEST_F(UploadFaults, TheLogTellsEachStepAndARefusedPublicationIsCompletedByALaterTick) {
  const std::vector<std::string> normal = {"sends a piece to its staged name",
                                           "sends the record",
                                           "sends the manifest",
                                           "reads last week's manifest",
                                           "deletes last week's manifest",
                                           "deletes last week's pieces",
                                           "published"};
  std::vector<std::string> retried(normal.begin(), normal.end() - 1);
  retried.insert(retried.end(), {"the publication failed", "a retry failed", "published", "completed"});
  static const struct {
    const char* Name;
    bool Refuse;
  } cases[] = {{"a normal run", false}, {"a publication refused for a while", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FreshContainer();
    FRelatorios.clear();
    Upload("1-01-Seg-LOJA", 9000000, 1);
    FEngine->RunLog().IniciaExecucao();
    std::atomic<bool> refuse{c.Refuse};
    FProxy.SetRefusal(403);
    // The only writes to the published names are the publication's copies.
    FProxy.SetRefuse([&](const std::string& method, const std::string& path) {
      return refuse && method == "PUT" && path.find(".zarvo-staging") == std::string::npos &&
             path.find("loja.000") != std::string::npos;
    });
    auto archive = FProg / "destino" / "1-01-seg-loja.zip";
    const std::string now = Pattern(5000000, 2);
    test::WriteBytes(archive, now);
    FEngine->SetmNomeArq("1-01-Seg-LOJA");
    EXPECT_EQ(FEngine->EnviaBackupAzure(archive.string(), FRow), !c.Refuse);
    if (c.Refuse) {
      EXPECT_TRUE(FEngine->Envio().PublicacaoPendente(FContrato, "1-01-seg-loja"));
      FEngine->TimerTimer();  // still refused: one line, and it stays pending
      EXPECT_TRUE(FRelatorios.empty());
      refuse = false;
      FEngine->TimerTimer();
      ASSERT_EQ(FRelatorios.size(), 1u);
      EXPECT_EQ(FRelatorios[0].TamanhoZip, 5000000);
      EXPECT_EQ(FRelatorios[0].Filial, FRow.Bco_Fil());
      FEngine->TimerTimer();
      EXPECT_EQ(FRelatorios.size(), 1u);
      EXPECT_FALSE(FEngine->Envio().PublicacaoPendente(FContrato, "1-01-seg-loja"));
    }
    EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), now);
    EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
    EXPECT_EQ(Steps(Log()), c.Refuse ? retried : normal) << ::testing::PrintToString(Log());
    FProxy.SetRefuse({});
  }
}

// The last runs' file: a publication that a later tick completes is noted on its run's entry,
// with its time and its report.
TEST_F(UploadFaults, APublicationCompletedAtATickIsNotedOnItsRunsEntry) {
  FreshContainer();
  Upload("1-01-Seg-LOJA", 9000000, 1);
  FProxy.SetRefusal(403);
  std::atomic<bool> refuse{true};
  FProxy.SetRefuse([&](const std::string& method, const std::string& path) {
    return refuse && method == "PUT" && path.find(".zarvo-staging") == std::string::npos &&
           path.find("loja.000") != std::string::npos;
  });
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(5000000, 2));
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  // The entry as the run leaves it when the publication is deferred.
  auto& registro = FEngine->Registro();
  FRow.SetBco_Des("LOCALHOST/3050:/dados/LOJA.FDB");
  registro.Inicia(FRow.Bco_Des(), 1, false);
  registro.Contrato(FContrato);
  registro.Arquivo("1-01-seg-loja", 5000000);
  EXPECT_FALSE(FEngine->EnviaBackupAzure(archive.string(), FRow));
  registro.Fase(EFase::Envio, EResultadoFase::Adiado, "a publicação falhou");
  registro.Fase(EFase::Relatorio, EResultadoFase::Adiado);
  registro.Termina();
  auto e = LeUltimasExecucoes(FProg.Path());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_FALSE(e[0].Publicado);

  refuse = false;
  const auto antes = std::chrono::floor<std::chrono::seconds>(SystemNow());
  FEngine->TimerTimer();
  ASSERT_EQ(FRelatorios.size(), 1u);
  e = LeUltimasExecucoes(FProg.Path());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Fase(EFase::Envio), EResultadoFase::Ok);
  EXPECT_EQ(e[0].Fase(EFase::Relatorio), EResultadoFase::Ok);
  ASSERT_TRUE(e[0].Publicado);
  EXPECT_GE(*e[0].Publicado, antes);
  EXPECT_EQ(e[0].Erro, "");
  FProxy.SetRefuse({});
}

// Two servers of one shop on one contract: each settles only its own staged sets, so the
// second one's start while the first uploads leaves that upload alone, and both sets complete.
TEST_F(UploadFaults, TwoServicesOnOneContractLeaveEachOthersUploadsAlone) {
  test::TTempDir otherProg{"zarvo-upload-b"};
  std::filesystem::copy_file(FProg / "ZarvoSettings.ini", otherProg / "ZarvoSettings.ini");
  TSettings otherSettings(otherProg / "ZarvoSettings.ini");
  TFrmPrincipal::TSeams seams;
  seams.Envio.EsperaUpload = std::chrono::milliseconds(200);
  seams.Envio.EsperaOutras = std::chrono::milliseconds(100);
  TFrmPrincipal other(otherSettings, otherProg.Path(), seams);
  ASSERT_NE(other.Envio().Dono(), FEngine->Envio().Dono());

  FProxy.SetHold(
      [](const std::string& method, const std::string& path, const httplib::Headers&) {
        return method == "PUT" && path.find(".zarvo-staging") != std::string::npos &&
               path.find("loja.0002") != std::string::npos;
      },
      false);
  std::atomic<bool> otherDone{false};
  std::thread second([&] {
    if (!FProxy.WaitHeld(std::chrono::seconds(30)).empty()) {
      // The other service starts while the first one's pieces are going up.
      if (other.Envio().ConexaoAzure()) {
        std::vector<TConjuntoPublicado> publicados;
        other.Envio().RecuperaEnviosPendentes(FContrato, publicados);
      }
      otherDone = true;
    }
    FProxy.Release();
  });
  std::string mine = Upload("1-01-Seg-LOJA", 9000000, 1);
  second.join();
  EXPECT_TRUE(otherDone);
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), mine);
  auto otherLog = other.RunLog().Linhas();
  for (const auto& l : otherLog) EXPECT_EQ(l.find("Envio interrompido"), std::string::npos) << l;

  // The other one's own backup goes up beside it.
  auto archive = otherProg / "2-01-seg-caixa.zip";
  test::WriteBytes(archive, Pattern(300, 2));
  other.SetmNomeArq("2-01-Seg-CAIXA");
  EXPECT_TRUE(other.EnviaBackupAzure(archive.string(), FRow));
  EXPECT_EQ(Joined("2-01-seg-caixa/", "2-01-seg-caixa"), Pattern(300, 2));
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), mine);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
}

// A stop while the pieces go up, for a database whose contract is only found at run time: the
// upload is abandoned before anything is deleted, and the next start still finds its container
// and settles what it staged.
TEST_F(UploadFaults, AStopWhilePiecesGoUpAbandonsTheUploadBeforeAnythingIsDeleted) {
  std::string old = Upload("1-01-Seg-LOJA", 9000000, 1);
  FProxy.SetHold([](const std::string& method, const std::string& path, const httplib::Headers&) {
    return method == "PUT" && path.find(".zarvo-staging") != std::string::npos &&
           path.find("loja.0002") != std::string::npos;
  });
  std::thread stopper([&] {
    if (!FProxy.WaitHeld(std::chrono::seconds(30)).empty()) RequestStop();
    FProxy.Release();
  });
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(9500000, 2));
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_THROW(FEngine->EnviaBackupAzure(archive.string(), FRow), EStopRequested);
  stopper.join();
  ClearStopRequest();
  ASSERT_TRUE(FEngine->AguardaTransferencias(std::chrono::seconds(120))) << "transfer jobs still running";
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), old);
  // The local pieces go all the same; the archive stays.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
  ASSERT_FALSE(Staged().empty());
  ASSERT_TRUE(std::filesystem::exists(FProg / TEnvioAzure::kArquivoConteineres));

  // A new start with no database in its file.
  FEngine.reset();
  TFrmPrincipal::TSeams seams;
  seams.Envio.EsperaOutras = std::chrono::milliseconds(100);
  FEngine = std::make_unique<TFrmPrincipal>(*FSettings, FProg.Path(), seams);
  FEngine->RecuperaPendencias();
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
  EXPECT_TRUE(Logged(" - Envio interrompido de 1-01-seg-loja descartado")) << ::testing::PrintToString(Log());
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), old);
  EXPECT_FALSE(std::filesystem::exists(FProg / TEnvioAzure::kArquivoConteineres));
}

// The transfers read the archive as they go: one that changes meanwhile would make a set of two
// archives, so nothing is published.
TEST_F(UploadFaults, AnArchiveThatChangesWhileItGoesUpIsNotPublished) {
  std::string old = Upload("1-01-Seg-LOJA", 9000000, 1);
  FProxy.SetHold([](const std::string& method, const std::string& path, const httplib::Headers&) {
    return method == "PUT" && path.find(".zarvo-staging") != std::string::npos &&
           path.find("loja.0002") != std::string::npos;
  });
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(9500000, 2));
  std::thread changer([&] {
    if (!FProxy.WaitHeld(std::chrono::seconds(30)).empty()) test::WriteBytes(archive, Pattern(9500000, 3));
    FProxy.Release();
  });
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_FALSE(FEngine->EnviaBackupAzure(archive.string(), FRow));
  changer.join();
  EXPECT_TRUE(Logged(" - o arquivo mudou durante o envio")) << ::testing::PrintToString(Log());
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), old);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
}

TEST_F(UploadFaults, AStopDuringThePublicationLetsItEnd) {
  Upload("1-01-Seg-LOJA", 9000000, 1);
  FProxy.SetHold(
      [](const std::string&, const std::string& path, const httplib::Headers& h) {
        return h.count("x-ms-copy-source") > 0 && path.find("loja.0001") != std::string::npos;
      },
      false);
  std::thread stopper([&] {
    if (!FProxy.WaitHeld(std::chrono::seconds(30)).empty()) RequestStop();
    FProxy.Release();
  });
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  std::string now = Pattern(5000000, 2);
  test::WriteBytes(archive, now);
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_TRUE(FEngine->EnviaBackupAzure(archive.string(), FRow));
  stopper.join();
  ClearStopRequest();
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), now);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
}

bool IsStaged(const std::string& method, const std::string& path, const char* what) {
  return method == "PUT" && path.find(".zarvo-staging") != std::string::npos && path.find(what) != std::string::npos;
}

TEST_F(UploadFaults, ARequestThatFailsForAMomentIsRetriedQuietly) {
  static const struct {
    const char* Name;
    int Status;
    const char* RetryAfter;
    std::chrono::milliseconds AtLeast;
  } cases[] = {
      {"service unavailable", 503, "", std::chrono::milliseconds(0)},
      {"too many requests, come back in a second", 429, "1", std::chrono::milliseconds(1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FEngine->RunLog().IniciaExecucao();
    std::atomic<int> refusals{0};
    FProxy.SetRefusal(c.Status, c.RetryAfter);
    FProxy.SetRefuse([&](const std::string& method, const std::string& path) {
      return IsStaged(method, path, ".0002") && refusals++ == 0;
    });
    auto t0 = std::chrono::steady_clock::now();
    std::string bytes = Upload("2-01-Ter-LOJA", 5000000, 4);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, c.AtLeast);
    EXPECT_EQ(FProxy.Refused() > 0, true);
    EXPECT_EQ(Joined("2-01-ter-loja/", "2-01-ter-loja"), bytes);
    auto log = Log();
    for (const auto& l : log) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;
    EXPECT_EQ(CountSent("/2-01-ter-loja/2-01-ter-loja.0002"), 1) << ::testing::PrintToString(log);
  }
}

TEST_F(UploadFaults, AVerificationListingThatFailsSendsNothingAgain) {
  std::atomic<bool> piecesSent{false};
  std::atomic<int> refusals{0};
  FProxy.SetTamper(
      [&](const std::string& method, const std::string& path, std::string&) {
        if (IsStaged(method, path, ".0002")) piecesSent = true;
      },
      {});
  FProxy.SetRefusal(403);  // not worth a retry: the verification pass sees a failed listing
  FProxy.SetRefuse([&](const std::string& method, const std::string& path) {
    return method == "GET" && EndsText("/" + FContrato, path) && piecesSent && ++refusals == 1;
  });
  std::string bytes = Upload("2-01-Ter-LOJA", 5000000, 4);
  EXPECT_EQ(FProxy.Refused(), 1);
  EXPECT_EQ(Joined("2-01-ter-loja/", "2-01-ter-loja"), bytes);
  for (const char* piece : {".0001", ".0002"})
    EXPECT_EQ(CountSent(std::string("/2-01-ter-loja/2-01-ter-loja") + piece), 1) << piece;
}

TEST_F(UploadFaults, ADamagedTransferIsRefusedAndTheDamagedDownloadFails) {
  // A piece damaged on its way up: the store refuses it against its digest; it is sent again.
  std::atomic<int> damaged{0};
  FProxy.SetTamper(
      [&](const std::string& method, const std::string& path, std::string& body) {
        if (IsStaged(method, path, ".0001") && !body.empty() && damaged++ == 0) body[body.size() / 2] ^= 0x55;
      },
      {});
  std::string bytes = Upload("2-01-Ter-LOJA", 5000000, 4);
  EXPECT_EQ(damaged.load() >= 2, true);
  EXPECT_EQ(Joined("2-01-ter-loja/", "2-01-ter-loja"), bytes);

  // A piece damaged on its way down: the download fails and leaves nothing.
  FProxy.SetTamper({}, [](const std::string& method, const std::string& path, std::string& body) {
    if (method == "GET" && path.find(".0001") != std::string::npos && !body.empty()) body[0] ^= 0x55;
  });
  TSettings shipped = test::ShippedSettings();
  TAzureConnectionInfo conn;
  conn.AccountName = shipped.CloudAccountName();
  conn.AccountKey = shipped.CloudAccountKey();
  conn.Endpoint = "http://127.0.0.1:" + std::to_string(FProxy.Port()) + "/" + shipped.CloudAccountName();
  TAzureBlobClient viaProxy(conn);
  TCloudResponseInfo info;
  try {
    viaProxy.GetBlob(FContrato, "2-01-ter-loja/2-01-ter-loja.0001", FProg / "baixado", info);
    ADD_FAILURE() << "a damaged download was taken";
  } catch (const EHttpTransport& e) {
    EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(FProg / "baixado"));
  FProxy.SetTamper({}, {});
  EXPECT_TRUE(viaProxy.GetBlob(FContrato, "2-01-ter-loja/2-01-ter-loja.0001", FProg / "baixado", info));
  EXPECT_EQ(test::ReadBytes(FProg / "baixado"), bytes.substr(0, TEnvioAzure::kTamanhoParte));
}

// A store that cannot be reached at all: the container's creation leaves its line, and the
// upload gives up before staging anything.
TEST_F(UploadFaults, AStoreThatCannotBeReachedEndsTheUploadWithItsLines) {
  TSettings shipped = test::ShippedSettings();
  test::TTempDir dir;
  test::WriteBytes(dir / "ZarvoSettings.ini",
                   "[Cloud]\r\nAccountName=" + shipped.CloudAccountName() +
                       "\r\nAccountKey=" + shipped.CloudAccountKey() +
                       "\r\nBlobEndpoint=http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/conta\r\n");
  TSettings s(dir / "ZarvoSettings.ini");
  TFrmPrincipal engine(s, FProg.Path());
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(300, 1));
  engine.SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_THROW(engine.EnviaBackupAzure(archive.string(), FRow), std::runtime_error);
  auto lines = engine.RunLog().Linhas();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(" - Erro Try Interno UploadSelectedLocalFiles - ", 0) == 0;
  })) << ::testing::PrintToString(lines);
  // Only the archive stays.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
}

// The piece arrives with the last resend the passes allow: the listing after it sees it, and
// the upload is complete (not given up naming a piece that is there).
TEST_F(UploadFaults, APieceThatArrivesWithTheLastResendCompletesTheUpload) {
  const int attempts = THttpRetryPolicy{}.Attempts;
  const int refusals = TFrmPrincipal::kMaxPassesVerificacao * attempts;  // all but the last resend
  std::atomic<int> n{0};
  FProxy.SetRefuse([&](const std::string& method, const std::string& path) {
    return IsStaged(method, path, ".0001") && n++ < refusals;
  });
  std::string bytes = Upload("3-01-Qua-LOJA", 100, 5);
  EXPECT_EQ(FProxy.Refused(), refusals);
  EXPECT_EQ(Joined("3-01-qua-loja/", "3-01-qua-loja"), bytes);
  for (const auto& l : Log()) EXPECT_EQ(l.find(" - Erro Upload - "), std::string::npos) << l;
}

}  // namespace
}  // namespace zarvo
