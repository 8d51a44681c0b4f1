// TPublicacaoConjunto: a staged backup set made the published one, and the settling of what an
// interrupted publication left, over any store. A set is staged under a root of its own,
// "<prefix><base>/<owner>.<UTC stamp>/<published folder>", with its record and manifest; it is
// published only when it proves complete from a listing, and nothing that cannot be proven
// replaced is ever deleted. One thread drives it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backupset/ConjuntoBackup.h"
#include "cloud/CloudPopulator.h"

namespace zarvo {

// Where sets wait until they are complete: three levels down, so that neither the browser
// (manifests at most one level down) nor a run (its own name only) takes one for a backup.
inline constexpr const char* kPrefixoPreparo = ".zarvo-staging/";
// The staged set's record, beside its manifest.
inline constexpr const char* kExtRegistro = ".registro";

// What settling one staged set came to.
enum class EDesfecho {
  Nada,        // nothing staged
  Publicado,   // proven complete and published
  Descartado,  // not complete; the published set is, so it was removed
  Mantido,     // neither set can be proven complete: every piece left for the operator
  Indeciso,    // something could not be seen or done: to be tried again
};

// A set that became complete in the cloud: what the report of it needs.
struct TConjuntoPublicado {
  std::string Contrato;
  std::string Base;
  TRegistroPreparo Registro;
};

class TPublicacaoConjunto {
 public:
  using TLinha = std::function<void(const std::string& linha)>;

  // store: positioned nowhere in particular; pasta: where small files are fetched to be read
  // (the program folder); dono: this service's owner part; linha: the run log.
  TPublicacaoConjunto(TCloudPopulator& store, std::filesystem::path pasta, std::string dono,
                      std::chrono::seconds idadeOrfao, TLinha linha);

  // "<prefix><base>/", and a new staging root of this owner under it.
  static std::string RaizBase(const std::string& base);
  static std::string RaizNova(const std::string& base, const std::string& dono,
                              std::chrono::system_clock::time_point agora);

  // Replaces the published set by the staged one (server-side copies) and removes the staged
  // names. Not cut by a stop: once begun it ends, so that nothing is left half-replaced.
  // Throws when the published set could not be made whole; what fails after that is a warning.
  void Publica(const std::string& container, const std::string& preparo, const std::string& publicado,
               const std::string& base, uint64_t partes);
  // Every name under a staging root: what describes the set first, then its pieces.
  void ApagaPreparo(const std::string& container, const std::string& raiz);
  // The staged roots of base in the container: this owner's, and others' older than the orphan
  // age; the oldest first. nullopt when the listing failed.
  std::optional<std::vector<std::string>> RaizesDe(const std::string& container, const std::string& base);
  // Settles one staged root: published when it proves complete, removed when it does not and
  // the published set does, left in place otherwise. A published set is added to publicados.
  EDesfecho RecuperaConjunto(const std::string& container, const std::string& base, const std::string& raiz,
                             std::vector<TConjuntoPublicado>& publicados);

 private:
  // A small file of the container (a manifest, a record), said as "Verificando:"; nullopt when
  // it could not be fetched.
  std::optional<std::string> LeArquivo(const std::string& container, const std::string& name);

  TCloudPopulator& FStore;
  std::filesystem::path FPasta;
  std::string FDono;
  std::chrono::seconds FIdadeOrfao;
  TLinha FLinha;
};

}  // namespace zarvo
