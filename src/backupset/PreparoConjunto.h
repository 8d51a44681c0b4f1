// The staging of one archive's backup set over any store: the archive cut into pieces, the
// pieces sent to their staged names (three in flight, digests worked out ahead), confirmed by
// a listing and sent again when missing, then the record and the manifest, only when the
// archive did not change while it was read. Publishing the staged set is TPublicacaoConjunto's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cloud/CloudFiles.h"
#include "cloud/CloudPopulator.h"

namespace zarvo {

// One file of an upload: its name and what it sends (a piece read from the archive by its
// transfer, or the manifest's text).
struct TParteEnvio {
  std::string Name;
  TUploadSource Source;
};

// The archive's cut: its pieces in order, then the manifest naming them.
struct TCorte {
  std::vector<TParteEnvio> Pecas;
  TParteEnvio Manifesto;
  // The archive as it was cut: the transfers read it as they go, so it must not change.
  uint64_t Tamanho = 0;
  std::filesystem::file_time_type Modificado{};
};

// The pieces of pieceSize bytes (the last one holds the rest, and is empty when the size is a
// whole multiple) and the manifest's lines, each ended by CR LF. Nothing is written: each
// transfer reads its piece from the archive.
TCorte DividePartes(const std::string& archive, uint64_t pieceSize);

class TPreparoConjunto {
 public:
  // Verification passes before an upload is given up (each waits for its re-uploads).
  static constexpr int kMaxPassesVerificacao = 5;

  // What the archive's set comes to, and why it is not staged when it is not.
  struct TResultado {
    std::vector<std::string> Faltam;  // names still missing after the last pass
    bool Mudou = false;               // the archive changed while its pieces were read
    bool Completo() const { return Faltam.empty() && !Mudou; }
  };

  // preparo: the staged root plus the published folder, the prefix of every staged name.
  // espera: the longest wait for a transfer between checks for a stop. comMd5: the pieces'
  // digests are worked out ahead (the store sends them when the connection asks for them).
  TPreparoConjunto(TCloudPopulator& store, std::string container, std::string preparo,
                   std::chrono::milliseconds espera, bool comMd5);

  // The whole set of archive: its pieces, then its record (its size, piece count and MD5,
  // filial and sistema), then the manifest. A stop of the program escapes.
  TResultado Envia(const std::string& archive, const TCorte& corte, const std::string& base, int filial, int sistema);
  // Sends the files to the staged names and waits until the listing shows every one, sending
  // missing ones again; the names missing after the last pass come back.
  std::vector<std::string> EnviaEConfere(const std::vector<TParteEnvio>& files);

 private:
  void Espera(int qtde);
  // digesto(i): the Content-MD5 of files[i] when made ahead (empty: the transfer makes it).
  std::vector<std::string> EnviaEConfere(const std::vector<TParteEnvio>& files,
                                         const std::function<std::string(size_t)>& digesto);

  TCloudPopulator& FStore;
  std::string FContainer;
  std::string FPreparo;
  std::chrono::milliseconds FEspera;
  bool FComMd5;
};

}  // namespace zarvo
