// Faults during the cloud upload: a store that refuses pieces, a stop in the middle, and the
// sets an interrupted run leaves staged. At every moment the container must hold one complete
// set (a manifest and every piece it names) of last week or of this week.
#include <thread>

#include "integration/BackupUploadFixture.h"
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
  // Every step looked for happened.
  for (const auto& [prefix, part] :
       std::vector<std::pair<std::string, std::string>>{{"> PUT ", ".fmd"},
                                                        {"> DELETE ", "/1-01-seg-loja/1-01-seg-loja.fmd"},
                                                        {"< DELETE ", "/1-01-seg-loja/1-01-seg-loja.fmd"},
                                                        {"> COPY ", "loja.0001"},
                                                        {"> COPY ", ".fmd"},
                                                        {"> DELETE ", "loja.0003"}})
    ASSERT_LT(first(prefix, part), n) << prefix << part << "\n" << ::testing::PrintToString(events);
  // The staged manifest goes up after every piece was answered...
  EXPECT_GT(first("> PUT ", ".fmd"), last("< PUT ", "loja.000")) << ::testing::PrintToString(events);
  // ...last week's manifest goes only after that, then the pieces are copied, the manifest last.
  EXPECT_GT(first("> DELETE ", "/1-01-seg-loja/1-01-seg-loja.fmd"), last("< PUT ", ".fmd"));
  EXPECT_GT(first("> COPY ", "loja.0001"), first("< DELETE ", "/1-01-seg-loja/1-01-seg-loja.fmd"));
  EXPECT_GT(first("> COPY ", ".fmd"), last("< COPY ", "loja.000"));
  EXPECT_GT(first("> DELETE ", "loja.0003"), last("< COPY ", ".fmd"));
}

// What a run killed at each moment leaves, and what the next start makes of it.
TEST_F(UploadFaults, AStagedSetIsPublishedWhenOnlyItIsCompleteAndRemovedOtherwise) {
  const std::string base = "1-01-seg-loja", dir = base + "/", stage = kStage + base + "/" + dir;
  const std::string old = Pattern(9000000, 1), now = Pattern(5000000, 2);
  static const struct {
    const char* Moment;
    bool StagedManifest;     // the staged set reached its manifest
    bool StagedPieceLost;    // one of its pieces is missing
    bool PublishedManifest;  // last week's manifest still there
    bool ExpectNew;
    const char* Line;
  } cases[] = {
      {"while the pieces went up", false, false, true, false, "descartado"},
      {"after the manifest, before the publication", true, false, true, false, "descartado"},
      {"in the publication, old manifest deleted", true, false, false, true, "concluído na nuvem"},
      {"a staged set with a piece lost", true, true, false, false, "descartado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Moment);
    TCloudResponseInfo info;
    Client()->DeleteContainer(FContrato, info);
    for (int i = 0; i < 50 && Client()->CreateContainer(FContrato, info) == false; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PutSet(dir, base, old, c.PublishedManifest);
    PutSet(stage, base, now, c.StagedManifest);
    if (c.StagedPieceLost) Client()->DeleteBlob(FContrato, stage + base + ".0002", info);

    FEngine->RunLog().IniciaExecucao();
    ASSERT_TRUE(FEngine->Envio().ConexaoAzure());
    FEngine->Envio().RecuperaEnviosPendentes(FContrato);
    EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
    EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " " + c.Line)) << ::testing::PrintToString(Log());
    if (c.ExpectNew) {
      EXPECT_EQ(Joined(dir, base), now);
      // Last week's third piece is not part of this week's set.
      auto names = Blobs();
      EXPECT_EQ(std::count(names.begin(), names.end(), dir + base + ".0003"), 0);
    } else if (c.PublishedManifest) {
      EXPECT_EQ(Joined(dir, base), old);
    }
  }
}

TEST_F(UploadFaults, TheNextRunOfTheSameNameSettlesWhatAnInterruptedOneStaged) {
  const std::string base = "1-01-seg-loja", dir = base + "/";
  std::string old = Upload("1-01-Seg-LOJA", 5000000, 1);
  // Left by a run killed while its pieces went up: three pieces, no manifest.
  PutSet(kStage + base + "/" + dir, base, Pattern(9000000, 9), false);
  std::string now = Upload("1-01-Seg-LOJA", 300, 3);
  EXPECT_EQ(Joined(dir, base), now);
  EXPECT_TRUE(Staged().empty()) << ::testing::PrintToString(Staged());
  EXPECT_TRUE(Logged(" - Envio interrompido de " + base + " descartado")) << ::testing::PrintToString(Log());
}

TEST_F(UploadFaults, WhatCannotBeSeenIsNeitherPublishedNorRemoved) {
  const std::string base = "1-01-seg-loja", dir = base + "/", stage = kStage + base + "/" + dir;
  std::string old = Upload("1-01-Seg-LOJA", 5000000, 1);
  // A whole staged set whose manifest cannot be read, over a published set without manifest.
  PutSet(stage, base, Pattern(5000000, 2));
  TCloudResponseInfo info;
  Client()->DeleteBlob(FContrato, dir + base + ".fmd", info);
  FProxy.SetRefuse([](const std::string& method, const std::string& path) {
    return method == "GET" && path.find(".zarvo-staging") != std::string::npos &&
           path.find(".fmd") != std::string::npos;
  });
  ASSERT_TRUE(FEngine->Envio().ConexaoAzure());
  FEngine->Envio().RecuperaEnviosPendentes(FContrato);
  EXPECT_EQ(Joined(stage, base), Pattern(5000000, 2));
  EXPECT_FALSE(Logged(" - Envio interrompido")) << ::testing::PrintToString(Log());

  // Nor is a new set staged over it: the upload gives up before anything is sent.
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  test::WriteBytes(archive, Pattern(300, 3));
  FEngine->SetmNomeArq("1-01-Seg-LOJA");
  EXPECT_THROW(FEngine->EnviaBackupAzure(archive.string(), FRow), std::runtime_error);
  EXPECT_EQ(Joined(stage, base), Pattern(5000000, 2));
  FProxy.SetRefuse({});
  FEngine->Envio().RecuperaEnviosPendentes(FContrato);
  EXPECT_EQ(Joined(dir, base), Pattern(5000000, 2));
  EXPECT_TRUE(Staged().empty());
}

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
  test::WaitForTransfers();
  EXPECT_EQ(Joined("1-01-seg-loja/", "1-01-seg-loja"), old);
  // The local pieces go all the same; the archive stays.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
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
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                              return l.find("Enviando: 2-01-ter-loja/2-01-ter-loja.0002") != std::string::npos;
                            }),
              1);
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
  auto log = Log();
  for (const char* piece : {".0001", ".0002"})
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) {
                              return l.find(std::string("Enviando: 2-01-ter-loja/2-01-ter-loja") + piece) !=
                                     std::string::npos;
                            }),
              1)
        << piece;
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
  const int attempts = CloudOptions().Retry.Attempts;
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
