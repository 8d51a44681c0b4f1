/*
 * Keeps a bounded history of readings for each key, pairing the next transaction with the counter.
 * The marker is taken from the newest reading made before the oldest open transaction began.
 */
#include "service/MaloteMarcador.h"

#include <algorithm>

namespace zarvo {

int64_t TMaloteHistorico::MarcadorSeguro(const std::string& chave, int64_t marcador, int64_t generator,
                                         int64_t proximaTransacao, std::optional<int64_t> maisAntiga) {
  auto& leituras = FLeituras[chave];
  leituras.emplace_back(proximaTransacao, generator);
  while (leituras.size() > kMaxLeituras) leituras.pop_front();
  if (!maisAntiga) return std::max(marcador, generator);
  // The latest reading taken before the oldest open transaction began.
  for (auto it = leituras.rbegin(); it != leituras.rend(); ++it)
    if (it->first <= *maisAntiga) return std::max(marcador, std::min(generator, it->second));
  // No kept reading is older than that transaction, so the marker stays where it was.
  return marcador;
}

}  // namespace zarvo
