// The cloud upload of backup archives against Azurite: pieces, manifest, replacement of last
// week's upload, resending of missing pieces and the pass limit.
#include "identificacao/Identificacao.h"
#include "integration/BackupUploadFixture.h"

namespace zarvo {
namespace {

class BackupUpload : public BackupUploadFixture {};

// The cut writes nothing: each transfer reads its piece from the archive.
TEST_F(BackupUpload, TheArchiveIsCutIntoPiecesAndAManifestWithoutWritingCopies) {
  static const struct {
    uint64_t Size;
    std::vector<uint64_t> Pieces;
  } cases[] = {
      {10000000, {4194304, 4194304, 1611392}},
      {8388608, {4194304, 4194304, 0}},  // a whole multiple leaves an empty last piece
      {0, {0}},
  };
  auto archive = FProg / "destino" / "1-01-seg-loja.zip";
  for (const auto& c : cases) {
    test::WriteBytes(archive, std::string(c.Size, 'x'));
    TCorte corte = DividePartes(archive.string(), TFrmPrincipal::kTamanhoParte);
    ASSERT_EQ(corte.Pecas.size(), c.Pieces.size()) << c.Size;
    std::string lines;
    uint64_t offset = 0;
    for (size_t i = 0; i < c.Pieces.size(); ++i) {
      const auto& p = corte.Pecas[i];
      std::string name = "1-01-seg-loja." + ZeroEsquerda(static_cast<int>(i + 1), 4);
      EXPECT_EQ(p.Name, name);
      EXPECT_EQ(p.Source.Path, archive.string());
      EXPECT_EQ(p.Source.Offset, offset);
      EXPECT_EQ(p.Source.Size, c.Pieces[i]) << name;
      offset += p.Source.Size;
      lines += name + "\r\n";
    }
    EXPECT_EQ(offset, c.Size);
    EXPECT_EQ(corte.Manifesto.Name, "1-01-seg-loja.fmd");
    EXPECT_TRUE(corte.Manifesto.Source.Path.empty());
    EXPECT_EQ(corte.Manifesto.Source.Bytes, lines);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
  }
  EXPECT_THROW(DividePartes((FProg / "destino" / "none.zip").string(), TFrmPrincipal::kTamanhoParte),
               std::runtime_error);
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

TEST_F(BackupUpload, TheArchiveArrivesWholeAndReplacesLastWeeksUpload) {
  // Last week: five pieces (those after the third may carry digests worked out ahead). This week:
  // one. Every old piece goes, the new set stays.
  std::string old = Upload("1-01-Seg-LOJA", 17000000, 1);
  std::vector<std::string> names;
  std::string joined;
  for (int i = 1; i <= 5; ++i) {
    names.push_back("1-01-seg-loja/1-01-seg-loja.000" + std::to_string(i));
    joined += Blob(names.back());
  }
  names.push_back("1-01-seg-loja/1-01-seg-loja.fmd");
  EXPECT_EQ(Blobs(), names);
  EXPECT_TRUE(joined == old) << "the pieces joined differ from the archive";

  std::string now = Upload("1-01-Seg-LOJA", 1000, 2);
  EXPECT_EQ(Blobs(), (std::vector<std::string>{"1-01-seg-loja/1-01-seg-loja.0001", "1-01-seg-loja/1-01-seg-loja.fmd"}));
  EXPECT_EQ(Blob("1-01-seg-loja/1-01-seg-loja.0001"), now);
  EXPECT_EQ(Blob("1-01-seg-loja/1-01-seg-loja.fmd"), "1-01-seg-loja.0001\r\n");
  // Only the archive stays on disk; nothing of the manifest download either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(FProg / "1-01-seg-loja.fmd"));
  for (const auto& l : Log()) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
}

TEST_F(BackupUpload, AnArchiveBeyondThePieceCountIsRefusedBeforeAnythingHappens) {
  auto archive = FProg / "destino" / "1-01-seg-grande.zip";
  test::WriteBytes(archive, "");
  std::filesystem::resize_file(archive, TFrmPrincipal::kMaxPartes * TFrmPrincipal::kTamanhoParte);  // sparse
  FEngine->SetmNomeArq("1-01-Seg-GRANDE");
  try {
    FEngine->EnviaBackupAzure(archive.string(), FRow);
    FAIL() << "a 65,536-piece archive was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Blobs().empty());  // not even the container was made
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
}

TEST_F(BackupUpload, PointOfSaleBackupsGoToTheContainersTopLevel) {
  Upload("1-07-Seg-DIRORAV", 100, 3);
  EXPECT_EQ(Blobs(), (std::vector<std::string>{"1-07-seg-dirorav.0001", "1-07-seg-dirorav.fmd"}));
}

TEST_F(BackupUpload, APieceRefusedOnceIsSentAgainAfterTheListing) {
  // Refused as often as the job's retries go: the job fails, the listing sends it again.
  const int attempts = THttpRetryPolicy{}.Attempts;
  std::atomic<int> refusals{0};
  FProxy.SetRefuse([&](const std::string& method, const std::string& path) {
    return method == "PUT" && path.find(".0002") != std::string::npos && refusals++ < attempts;
  });
  std::string bytes = Upload("2-01-Ter-LOJA", 5000000, 4);
  EXPECT_EQ(FProxy.Refused(), attempts);
  EXPECT_EQ(Blob("2-01-ter-loja/2-01-ter-loja.0001") + Blob("2-01-ter-loja/2-01-ter-loja.0002"), bytes);
  auto log = Log();
  auto count = [&](const std::string& part) {
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("[ERROR]"), 1) << ::testing::PrintToString(log);  // the failed job's line
  // Each piece goes up under its staged name.
  EXPECT_EQ(count("/2-01-ter-loja/2-01-ter-loja.0002"), 2);
  EXPECT_EQ(count("/2-01-ter-loja/2-01-ter-loja.0001"), 1);
  EXPECT_EQ(count("Enviando: " + std::string(TEnvioAzure::kPrefixoPreparo)), 5);
}

TEST_F(BackupUpload, AStoreThatNeverTakesThePiecesEndsAfterThePassLimit) {
  FProxy.SetRefuse([](const std::string& method, const std::string& path) {
    return method == "PUT" && path.find("3-01-qua-loja.") != std::string::npos;
  });
  Upload("3-01-Qua-LOJA", 100, 5);
  auto log = Log();
  auto it =
      std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind(" - Erro Upload - ", 0) == 0; });
  ASSERT_NE(it, log.end()) << ::testing::PrintToString(log);
  EXPECT_NE(it->find("3-01-qua-loja.zip"), std::string::npos);
  // The manifest never goes up while a piece is missing.
  EXPECT_NE(it->find("partes ausentes na nuvem: 3-01-qua-loja.0001"), std::string::npos) << *it;
  EXPECT_EQ(it->find(".fmd"), std::string::npos) << *it;
  EXPECT_EQ(FProxy.Refused(), (TFrmPrincipal::kMaxPassesVerificacao + 1) * THttpRetryPolicy{}.Attempts);
  EXPECT_TRUE(Blobs().empty()) << ::testing::PrintToString(Blobs());
  // The local pieces are gone all the same; the archive stays.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FProg / "destino"), {}), 1);
}

}  // namespace
}  // namespace zarvo
