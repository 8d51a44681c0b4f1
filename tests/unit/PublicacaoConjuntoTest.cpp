// The backup set's staging, publication, recovery and download over a store kept in memory: no
// Qt, no emulator. What the store was asked, in order, and what it holds afterwards.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "backupset/BaixaConjunto.h"
#include "backupset/PreparoConjunto.h"
#include "backupset/PublicacaoConjunto.h"
#include "common/Md5.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

// One container in memory. Requests are recorded ("PUT x", "COPY x", "DELETE x", "GET x",
// "LIST p"); Recusa refuses any of them. An upload is done by the time UploadAs returns; a
// refused one is lost, as a transfer that failed is.
class TLojaNaMemoria : public TCloudPopulator {
 public:
  std::map<std::string, std::string> Blobs;
  std::function<bool(const std::string& pedido)> Recusa = [](const std::string&) { return false; };
  // A request that raises, as a connection lost for good does.
  std::function<bool(const std::string& pedido)> Lanca = [](const std::string&) { return false; };

  std::vector<std::string> Pedidos() {
    std::lock_guard l(FTrava);
    return FPedidos;
  }
  std::vector<std::string> Nomes() {
    std::vector<std::string> r;
    for (const auto& [n, b] : Blobs) r.push_back(n);
    return r;
  }

  TCloudConnectionType GetCloudType() const override { return cctAzure; }
  bool UploadFile(const TLocalFile&, const std::string&) override { return false; }
  bool MonitorBackup(int) override { return false; }
  bool CreateContainer(const std::string&) override { return true; }
  bool DeleteFile(const TCloudFile& f) override {
    Log("Deletando: " + f.Path + f.Name, cltInfo);
    return DeleteName(f.Container, f.Path + f.Name);
  }
  bool DownloadFile(const TCloudFile& f, const std::string& dir) override {
    std::string bytes;
    if (!Pede("GET " + f.Path + f.Name, f.Path + f.Name, &bytes)) return false;
    test::WriteBytes(std::filesystem::path(dir) / f.Name, bytes);
    return true;
  }
  bool GetFileNow(const std::string&, const std::string& name, const std::filesystem::path& local,
                  std::string& erro) override {
    std::string bytes;
    if (!Pede("GET " + name, name, &bytes)) {
      erro = "refused";
      return false;
    }
    test::WriteBytes(local, bytes);
    return true;
  }
  bool UploadAs(const TUploadSource& fonte, const std::string&, const std::string& name,
                const std::string&) override {
    std::string bytes = fonte.Bytes;
    if (!fonte.Path.empty()) bytes = test::ReadBytes(fonte.Path).substr(fonte.Offset, fonte.Size);
    if (!Pede("PUT " + name, "", nullptr)) return true;
    std::lock_guard l(FTrava);
    Blobs[name] = bytes;
    return true;
  }
  bool CopyFile(const std::string&, const std::string& de, const std::string& para) override {
    std::string bytes;
    if (!Pede("COPY " + para, de, &bytes)) return false;
    std::lock_guard l(FTrava);
    Blobs[para] = bytes;
    return true;
  }
  bool DeleteName(const std::string&, const std::string& name) override {
    if (!Pede("DELETE " + name, name, nullptr)) return false;
    std::lock_guard l(FTrava);
    Blobs.erase(name);
    return true;
  }
  std::optional<std::vector<TItem>> ListItems(const std::string&, const std::string& prefixo) override {
    if (!Pede("LIST " + prefixo, "", nullptr)) return std::nullopt;
    std::lock_guard l(FTrava);
    std::vector<TItem> r;
    for (const auto& [n, b] : Blobs)
      if (n.rfind(prefixo, 0) == 0) r.push_back({n, b.size()});
    return r;
  }

 protected:
  void ListFiles(const std::string& container, std::string path, bool, TCloudFilesRef& files) override {
    if (!files) files = std::make_shared<TCloudFileDictionary>();
    files->Clear();
    for (const auto& [n, b] : Blobs)
      if (n.rfind(path, 0) == 0 && n.find('/', path.size()) == std::string::npos)
        files->Add(n.substr(path.size()), TCloudFile::Create(n.substr(path.size()), container, path, cftFile, {}));
  }

 private:
  // Records the request; false when refused or (with a source) when the source is missing.
  bool Pede(const std::string& pedido, const std::string& fonte, std::string* bytes) {
    std::lock_guard l(FTrava);
    FPedidos.push_back(pedido);
    if (Lanca(pedido)) throw std::runtime_error("connection lost: " + pedido);
    if (Recusa(pedido)) return false;
    if (!bytes) return true;
    auto it = Blobs.find(fonte);
    if (it == Blobs.end()) return false;
    *bytes = it->second;
    return true;
  }
  std::mutex FTrava;
  std::vector<std::string> FPedidos;
};

const std::string kBase = "1-01-seg-loja", kDir = kBase + "/";
const std::string kDono = "0123456789abcdef";
const std::string kRaiz = TPublicacaoConjunto::RaizBase(kBase) + kDono + ".20261201000000/";

std::string Bytes(size_t n, char c) { return std::string(n, c); }

// A set of bytes cut as a run cuts it, under dir; its record and manifest on request.
void PoeConjunto(TLojaNaMemoria& loja, const std::string& dir, const std::string& bytes, bool manifesto,
                 bool registro) {
  const uint64_t partes = PartesDoTamanho(bytes.size());
  for (uint64_t i = 1; i <= partes; ++i)
    loja.Blobs[dir + NomePeca(kBase, i)] = bytes.substr((i - 1) * kTamanhoParte, kTamanhoParte);
  if (registro) loja.Blobs[dir + kBase + kExtRegistro] = TRegistroPreparo{bytes.size(), partes, Md5Hex(bytes), 1, 5}.Texto();
  if (manifesto) loja.Blobs[dir + NomeManifesto(kBase)] = TextoManifesto(kBase, partes);
}

std::optional<std::string> Junta(TLojaNaMemoria& loja, const std::string& dir) {
  auto m = loja.Blobs.find(dir + NomeManifesto(kBase));
  if (m == loja.Blobs.end()) return std::nullopt;
  auto n = PecasDoManifesto(m->second, kBase);
  if (!n) return std::nullopt;
  std::string r;
  for (uint64_t i = 1; i <= *n; ++i) {
    auto p = loja.Blobs.find(dir + NomePeca(kBase, i));
    if (p == loja.Blobs.end()) return std::nullopt;
    r += p->second;
  }
  return r;
}

class PublicacaoConjunto : public ::testing::Test {
 protected:
  test::TTempDir FPasta{"zarvo-publicacao"};
  TLojaNaMemoria FLoja;
  std::vector<std::string> FLinhas;
  TPublicacaoConjunto Publicacao() {
    return TPublicacaoConjunto(FLoja, FPasta.Path(), kDono, std::chrono::hours(24),
                               [this](const std::string& l) { FLinhas.push_back(l); });
  }
};

// The recovery's decisions, staged set by published set: the old or the new set complete and
// byte-identical, or every blob left where nothing can be proven.
TEST_F(PublicacaoConjunto, RecoveryPublishesOnlyWhatItProvesAndDeletesNothingUnproven) {
  const std::string velho = Bytes(9000000, 'v'), novo = Bytes(5000000, 'n');
  const struct {
    const char* Caso;
    std::string Apaga, Troca, Com;
    bool Inteiro;
  } casos[] = {
      {"whole", "", "", "", true},
      {"no manifest", ".fmd", "", "", false},
      {"an empty manifest", "", ".fmd", "", false},
      {"a manifest naming one piece", "", ".fmd", kBase + ".0001\r\n", false},
      {"a piece of the wrong size", "", ".0002", "x", false},
      {"a piece missing", ".0001", "", "", false},
      {"no record", kExtRegistro, "", "", false},
      {"a record of garbage", "", kExtRegistro, "tamanho=1", false},
  };
  for (const auto& c : casos)
    for (bool manifestoVelho : {true, false}) {
      SCOPED_TRACE(std::string(c.Caso) + (manifestoVelho ? ", old manifest there" : ", old manifest gone"));
      FLoja.Blobs.clear();
      FLinhas.clear();
      PoeConjunto(FLoja, kDir, velho, manifestoVelho, false);
      PoeConjunto(FLoja, kRaiz + kDir, novo, true, true);
      if (!c.Apaga.empty()) FLoja.Blobs.erase(kRaiz + kDir + kBase + c.Apaga);
      if (!c.Troca.empty()) FLoja.Blobs[kRaiz + kDir + kBase + c.Troca] = c.Com;
      const auto antes = FLoja.Nomes();
      std::vector<TConjuntoPublicado> publicados;
      auto d = Publicacao().RecuperaConjunto("c", kBase, kRaiz, publicados);
      if (c.Inteiro) {
        EXPECT_EQ(d, EDesfecho::Publicado);
        EXPECT_EQ(Junta(FLoja, kDir), novo);
        ASSERT_EQ(publicados.size(), 1u);
        EXPECT_EQ(publicados[0].Registro.Tamanho, novo.size());
        EXPECT_EQ(FLoja.Blobs.count(kDir + kBase + ".0003"), 0u);
      } else if (manifestoVelho) {
        EXPECT_EQ(d, EDesfecho::Descartado);
        EXPECT_EQ(Junta(FLoja, kDir), velho);
      } else {
        EXPECT_EQ(d, EDesfecho::Mantido);
        EXPECT_EQ(FLoja.Nomes(), antes);
      }
      if (d != EDesfecho::Mantido) {
        for (const auto& n : FLoja.Nomes()) EXPECT_NE(n.rfind(kPrefixoPreparo, 0), 0u) << n;
      }
    }
}

// The publication's order: last week's manifest read and deleted before its pieces, every new
// piece copied before the new manifest, the staged description removed before its pieces.
TEST_F(PublicacaoConjunto, ThePublicationReplacesTheOldSetInTheOrderThatKeepsOneWhole) {
  PoeConjunto(FLoja, kDir, Bytes(9000000, 'v'), true, false);
  PoeConjunto(FLoja, kRaiz + kDir, Bytes(5000000, 'n'), true, true);
  Publicacao().Publica("c", kRaiz + kDir, kDir, kBase, 2);
  const auto p = FLoja.Pedidos();
  auto pos = [&](const std::string& pedido) {
    return std::find(p.begin(), p.end(), pedido) - p.begin();
  };
  const long n = static_cast<long>(p.size());
  for (const char* x : {"GET 1-01-seg-loja/1-01-seg-loja.fmd", "DELETE 1-01-seg-loja/1-01-seg-loja.fmd",
                        "DELETE 1-01-seg-loja/1-01-seg-loja.0003", "COPY 1-01-seg-loja/1-01-seg-loja.0002",
                        "COPY 1-01-seg-loja/1-01-seg-loja.fmd"})
    ASSERT_LT(pos(x), n) << x << ::testing::PrintToString(p);
  EXPECT_LT(pos("GET 1-01-seg-loja/1-01-seg-loja.fmd"), pos("DELETE 1-01-seg-loja/1-01-seg-loja.fmd"));
  EXPECT_LT(pos("DELETE 1-01-seg-loja/1-01-seg-loja.fmd"), pos("DELETE 1-01-seg-loja/1-01-seg-loja.0003"));
  EXPECT_LT(pos("DELETE 1-01-seg-loja/1-01-seg-loja.0003"), pos("COPY 1-01-seg-loja/1-01-seg-loja.0001"));
  EXPECT_LT(pos("COPY 1-01-seg-loja/1-01-seg-loja.0002"), pos("COPY 1-01-seg-loja/1-01-seg-loja.fmd"));
  EXPECT_LT(pos("DELETE " + kRaiz + kDir + kBase + ".fmd"), pos("DELETE " + kRaiz + kDir + kBase + ".0001"));
  EXPECT_EQ(Junta(FLoja, kDir), Bytes(5000000, 'n'));
  EXPECT_EQ(FLinhas, std::vector<std::string>{" - Backup 1-01-seg-loja/1-01-seg-loja.fmd publicado na nuvem (2 partes)"});

  // A copy refused midway: it throws with the published name incomplete, the staged set whole,
  // and a later recovery completes it.
  FLoja.Blobs.clear();
  PoeConjunto(FLoja, kDir, Bytes(9000000, 'v'), true, false);
  PoeConjunto(FLoja, kRaiz + kDir, Bytes(5000000, 'n'), true, true);
  FLoja.Recusa = [](const std::string& pedido) { return pedido.rfind("COPY", 0) == 0; };
  EXPECT_THROW(Publicacao().Publica("c", kRaiz + kDir, kDir, kBase, 2), std::runtime_error);
  EXPECT_EQ(Junta(FLoja, kRaiz + kDir), Bytes(5000000, 'n'));
  FLoja.Recusa = [](const std::string&) { return false; };
  std::vector<TConjuntoPublicado> publicados;
  EXPECT_EQ(Publicacao().RecuperaConjunto("c", kBase, kRaiz, publicados), EDesfecho::Publicado);
  EXPECT_EQ(Junta(FLoja, kDir), Bytes(5000000, 'n'));
}

// Once the new manifest is in place the set is published, whatever the tidying meets: it is
// reported, and what could not be removed is a warning.
TEST_F(PublicacaoConjunto, ASetPublishedIsReportedEvenWhenItsTidyingFails) {
  PoeConjunto(FLoja, kDir, Bytes(9000000, 'v'), false, false);
  PoeConjunto(FLoja, kRaiz + kDir, Bytes(5000000, 'n'), true, true);
  FLoja.Lanca = [](const std::string& pedido) { return pedido.rfind("DELETE " + kRaiz, 0) == 0; };
  std::vector<TConjuntoPublicado> publicados;
  EXPECT_EQ(Publicacao().RecuperaConjunto("c", kBase, kRaiz, publicados), EDesfecho::Publicado);
  EXPECT_EQ(publicados.size(), 1u);
  EXPECT_EQ(Junta(FLoja, kDir), Bytes(5000000, 'n'));
  EXPECT_TRUE(std::any_of(FLinhas.begin(), FLinhas.end(), [](const std::string& l) {
    return l.rfind(" - Aviso - não foi possível apagar da nuvem: ", 0) == 0;
  })) << ::testing::PrintToString(FLinhas);
}

// Another service's orphan, complete, is published only where nothing whole is: it may be
// older than the published set.
TEST_F(PublicacaoConjunto, AnOrphanNeverReplacesAWholePublishedSet) {
  const std::string orfa = TPublicacaoConjunto::RaizBase(kBase) + "fedcba9876543210.20200101000000/";
  for (bool publicadoInteiro : {true, false}) {
    SCOPED_TRACE(publicadoInteiro ? "published set whole" : "published set without manifest");
    FLoja.Blobs.clear();
    PoeConjunto(FLoja, kDir, Bytes(9000000, 'v'), publicadoInteiro, false);
    PoeConjunto(FLoja, orfa + kDir, Bytes(5000000, 'o'), true, true);
    std::vector<TConjuntoPublicado> publicados;
    auto d = Publicacao().RecuperaConjunto("c", kBase, orfa, publicados);
    EXPECT_EQ(d, publicadoInteiro ? EDesfecho::Descartado : EDesfecho::Publicado);
    EXPECT_EQ(Junta(FLoja, kDir), publicadoInteiro ? Bytes(9000000, 'v') : Bytes(5000000, 'o'));
    for (const auto& n : FLoja.Nomes()) EXPECT_NE(n.rfind(kPrefixoPreparo, 0), 0u) << n;
  }
}

// A listing or a read that fails decides nothing.
TEST_F(PublicacaoConjunto, WhatCannotBeSeenIsUndecided) {
  for (const char* recusado : {"LIST ", "GET "}) {
    SCOPED_TRACE(recusado);
    FLoja.Blobs.clear();
    PoeConjunto(FLoja, kDir, Bytes(100, 'v'), false, false);
    PoeConjunto(FLoja, kRaiz + kDir, Bytes(100, 'n'), true, true);
    const auto antes = FLoja.Nomes();
    FLoja.Recusa = [recusado](const std::string& pedido) { return pedido.rfind(recusado, 0) == 0; };
    std::vector<TConjuntoPublicado> publicados;
    EXPECT_EQ(Publicacao().RecuperaConjunto("c", kBase, kRaiz, publicados), EDesfecho::Indeciso);
    EXPECT_EQ(FLoja.Nomes(), antes);
    FLoja.Recusa = [](const std::string&) { return false; };
  }
}

// The download and join: the archive byte-identical, or a refusal that names what is wrong and
// leaves nothing but what was there.
TEST_F(PublicacaoConjunto, TheDownloadJoinsAProvenSetAndRefusesAnyOther) {
  const std::string bytes = Bytes(9000000, 'z');
  const struct {
    const char* Caso;
    std::string Apaga, Troca, Com;
    const char* Erro;  // nullptr: the archive is written
  } casos[] = {
      {"whole", "", "", "", nullptr},
      {"a piece missing", ".0002", "", "", "Backup Incompleto no Servidor!"},
      {"a manifest naming a path", "", ".fmd", "../x\r\n", "nomeia um arquivo fora da pasta"},
      {"a manifest out of order", "", ".fmd", kBase + ".0002\r\n", "não é válida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Caso);
    FLoja.Blobs.clear();
    PoeConjunto(FLoja, kDir, bytes, true, false);
    if (!c.Apaga.empty()) FLoja.Blobs.erase(kDir + kBase + c.Apaga);
    if (!c.Troca.empty()) FLoja.Blobs[kDir + kBase + c.Troca] = c.Com;
    test::TTempDir destino{"zarvo-baixa"};
    TCloudFilesRef listagem;
    FLoja.SetPath("c", kDir, listagem);
    if (!c.Erro) {
      auto arquivo = BaixaBackup(FLoja, kBase, destino.Path().string(), listagem, {});
      ASSERT_TRUE(arquivo);
      EXPECT_EQ(test::ReadBytes(*arquivo), bytes);
    } else {
      try {
        BaixaBackup(FLoja, kBase, destino.Path().string(), listagem, {});
        ADD_FAILURE() << "taken";
      } catch (const EDownloadBackup& e) {
        EXPECT_NE(std::string(e.what()).find(c.Erro), std::string::npos) << e.what();
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destino.Path()), {}), 0);
    }
  }
}

// The staging of an archive: its pieces, confirmed by a listing and sent again when missing,
// then its record, then its manifest; nothing but pieces when a piece never arrives or the
// archive changes meanwhile.
TEST_F(PublicacaoConjunto, TheStagingSendsPiecesThenRecordThenManifestAndOnlyAWholeSet) {
  const std::string bytes = Bytes(kTamanhoParte, 'a') + Bytes(1000, 'b');  // two pieces
  const std::string preparo = kRaiz + kDir;
  const std::string p1 = preparo + NomePeca(kBase, 1), p2 = preparo + NomePeca(kBase, 2);
  const std::string reg = preparo + kBase + kExtRegistro, man = preparo + NomeManifesto(kBase);
  static const int kSempre = 1000;
  const struct {
    const char* Caso;
    int PerdasDaSegunda;  // how often the upload of piece 2 is lost
    bool MudaOArquivo;    // the archive is written to while its first piece goes up
    std::vector<std::string> Faltam;
    bool Mudou;
    std::vector<std::string> Pedidos;
  } casos[] = {
      {"all arrive", 0, false, {}, false,
       {"PUT " + p1, "PUT " + p2, "LIST " + preparo, "PUT " + reg, "LIST " + preparo, "PUT " + man,
        "LIST " + preparo}},
      {"piece 2 lost once", 1, false, {}, false,
       {"PUT " + p1, "PUT " + p2, "LIST " + preparo, "PUT " + p2, "LIST " + preparo, "PUT " + reg,
        "LIST " + preparo, "PUT " + man, "LIST " + preparo}},
      {"piece 2 never arrives", kSempre, false, {NomePeca(kBase, 2)}, false, {}},
      {"the archive changes", 0, true, {}, true, {"PUT " + p1, "PUT " + p2, "LIST " + preparo}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Caso);
    TLojaNaMemoria loja;
    const auto arquivo = FPasta / (kBase + ".zip");
    test::WriteBytes(arquivo, bytes);
    const TCorte corte = DividePartes(arquivo.string(), kTamanhoParte);
    int perdas = 0;
    loja.Recusa = [&](const std::string& pedido) {
      if (pedido == "PUT " + p1 && c.MudaOArquivo) test::WriteBytes(arquivo, bytes + "x");
      return pedido == "PUT " + p2 && perdas++ < c.PerdasDaSegunda;
    };
    TPreparoConjunto preparoConjunto(loja, "c", preparo, std::chrono::milliseconds(10), true);
    const auto r = preparoConjunto.Envia(arquivo.string(), corte, kBase, 3, 5);
    EXPECT_EQ(r.Faltam, c.Faltam);
    EXPECT_EQ(r.Mudou, c.Mudou);
    if (!c.Pedidos.empty()) {
      EXPECT_EQ(loja.Pedidos(), c.Pedidos);
    }
    if (c.PerdasDaSegunda == kSempre) {  // the first send and one per further pass
      EXPECT_EQ(perdas, TPreparoConjunto::kMaxPassesVerificacao + 1);
    }
    const bool completo = c.Faltam.empty() && !c.Mudou;
    EXPECT_EQ(loja.Blobs.count(man), completo ? 1u : 0u);
    EXPECT_EQ(loja.Blobs.count(reg), completo ? 1u : 0u);
    if (!completo) continue;
    EXPECT_EQ(Junta(loja, preparo), bytes);
    const auto registro = TRegistroPreparo::Le(loja.Blobs[reg]);
    ASSERT_TRUE(registro);
    EXPECT_EQ(registro->Texto(), (TRegistroPreparo{bytes.size(), 2, Md5Hex(bytes), 3, 5}.Texto()));
  }
}

}  // namespace
}  // namespace zarvo
