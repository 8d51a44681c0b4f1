/*
 * Converts the list of last runs to and from a versioned JSON text, reads and writes it in the
 * program folder, and joins it with the configured databases and three daily times into status
 * rows. Writing goes through TextoUltimasExecucoes and an atomic write. Reading goes through a
 * size-capped read and then UltimasExecucoesDoTexto, which refuses the whole text on a bad field,
 * another version or a repeated database and slot. The rows of SituacaoDasExecucoes point into the
 * list they were made from, and TextoSituacao words them.
 */
#include "backupset/UltimasExecucoes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "identificacao/Identificacao.h"
#include "platform/AsciiText.h"
#include "platform/TextFiles.h"

namespace zarvo {

namespace {

using json = nlohmann::json;

// A document whose versao differs is refused whole, not partly read.
constexpr int kVersao = 1;
// Far more than 99 databases times three slots need.
constexpr uint64_t kMaxBytes = 1 << 20;
// The error is cut by bytes, so a multi-byte character may be split; the dump's replace handler
// turns such bytes into U+FFFD.
constexpr size_t kMaxErro = 500;

// Keys in EFase order; an entry's fases object must hold exactly these six.
constexpr std::array<const char*, kNumFases> kChaves{"backup",      "verificacao", "copia",
                                                     "compactacao", "envio",       "relatorio"};
constexpr std::array<const char*, kNumFases> kNomes{"backup",      "verificação", "cópia",
                                                    "compactação", "envio",       "relatório"};
// Indexed by EResultadoFase's value, so the order must follow the enum: pendente is 0, dispensado
// 4.
constexpr std::array<const char*, 5> kResultados{"pendente", "ok", "falhou", "adiado", "dispensado"};

json DataOuNulo(const std::optional<TTimePoint>& t) { return t ? json(DataHoraUtc(*t)) : json(nullptr); }

// Null means an unset time; anything else that is not text in DataHoraUtc's form throws, and
// UltimasExecucoesDoTexto turns that into refusing the file.
std::optional<TTimePoint> DataOuNuloDoJson(const json& j) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_string()) throw std::invalid_argument("data");
  auto t = DataHoraUtcDoTexto(j.get<std::string>());
  if (!t) throw std::invalid_argument("data");
  return t;
}

TUltimaExecucao ExecucaoDoJson(const json& j) {
  TUltimaExecucao e;
  e.Banco = j.at("banco").get<std::string>();
  e.Slot = j.at("slot").get<int>();
  // Slot 0 or 4 refuses the whole file, as only the schedule's three times exist.
  if (e.Banco.empty() || e.Slot < 1 || e.Slot > 3) throw std::invalid_argument("banco");
  e.Arquivo = j.at("arquivo").get<std::string>();
  e.Contrato = j.at("contrato").get<std::string>();
  // inicio must be a time, while fim and publicado may be null.
  auto inicio = DataOuNuloDoJson(j.at("inicio"));
  if (!inicio) throw std::invalid_argument("inicio");
  e.Inicio = *inicio;
  e.Fim = DataOuNuloDoJson(j.at("fim"));
  const json& fases = j.at("fases");
  // With the count fixed at six and each key then looked up with at, a missing key or an unknown
  // word throws.
  if (!fases.is_object() || fases.size() != kNumFases) throw std::invalid_argument("fases");
  for (size_t i = 0; i < kNumFases; ++i) {
    const std::string r = fases.at(kChaves[i]).get<std::string>();
    auto p = std::find(kResultados.begin(), kResultados.end(), r);
    if (p == kResultados.end()) throw std::invalid_argument("fase");
    // The position in kResultados is the enum value: "adiado", at index 3, gives Adiado.
    e.Fases[i] = static_cast<EResultadoFase>(p - kResultados.begin());
  }
  e.Tamanho = j.at("tamanho").get<uint64_t>();
  e.Publicado = DataOuNuloDoJson(j.at("publicado"));
  e.Erro = j.at("erro").get<std::string>();
  return e;
}

bool HorarioValido(const std::string& h) {
  // campo runs only after the size and digit tests pass, since && stops at the first false, so it
  // never reads past the text.
  auto campo = [&](size_t p) { return (h[p] - '0') * 10 + (h[p + 1] - '0'); };
  // "23:59:59" passes; "24:00:00", "7:00:00" and an empty text fail, so such a slot gets no row.
  return h.size() == 8 && h[2] == ':' && h[5] == ':' && IsAsciiDigits(h.substr(0, 2)) &&
         IsAsciiDigits(h.substr(3, 2)) && IsAsciiDigits(h.substr(6, 2)) && campo(0) < 24 && campo(3) < 60 &&
         campo(6) < 60;
}

}  // namespace

const char* ChaveFase(EFase f) { return kChaves[static_cast<size_t>(f)]; }
const char* NomeFase(EFase f) { return kNomes[static_cast<size_t>(f)]; }

std::string DataHoraUtc(TTimePoint t) {
  // Broken down in UTC, so the text does not depend on the machine's time zone.
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&s, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<TTimePoint> DataHoraUtcDoTexto(const std::string& texto) {
  std::tm tm{};
  int n = 0;
  // Six conversions and all 20 characters consumed, as %n reports, are required.
  if (texto.size() != 20 ||
      std::sscanf(texto.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &n) != 6 ||
      n != 20)
    return std::nullopt;
  // Seconds up to 60 leave room for a leap second.
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return std::nullopt;
  // tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, undoing the gmtime_r of DataHoraUtc.
  return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

std::string TextoUltimasExecucoes(const std::vector<TUltimaExecucao>& execucoes) {
  json lista = json::array();
  for (const auto& e : execucoes) {
    json fases = json::object();
    // Fases[3] == Falhou, for instance, is written as "compactacao": "falhou".
    for (size_t i = 0; i < kNumFases; ++i) fases[kChaves[i]] = kResultados[static_cast<size_t>(e.Fases[i])];
    lista.push_back({{"banco", e.Banco},
                     {"slot", e.Slot},
                     {"arquivo", e.Arquivo},
                     {"contrato", e.Contrato},
                     {"inicio", DataHoraUtc(e.Inicio)},
                     {"fim", DataOuNulo(e.Fim)},
                     {"fases", fases},
                     {"tamanho", e.Tamanho},
                     {"publicado", DataOuNulo(e.Publicado)},
                     {"erro", e.Erro.substr(0, kMaxErro)}});
  }
  json doc = {{"versao", kVersao}, {"execucoes", lista}};
  // A server's message need not be UTF-8: what is not becomes U+FFFD rather than a lost file.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<TUltimaExecucao>> UltimasExecucoesDoTexto(const std::string& texto) {
  try {
    const json doc = json::parse(texto);
    // at throws when versao is missing, and the catch below turns that into nullopt like a wrong
    // type or version.
    if (!doc.is_object() || doc.at("versao").get<int>() != kVersao) return std::nullopt;
    const json& lista = doc.at("execucoes");
    if (!lista.is_array()) return std::nullopt;
    std::vector<TUltimaExecucao> r;
    for (const auto& j : lista) {
      // A bad entry throws out of ExecucaoDoJson and refuses the whole text, not only that entry.
      TUltimaExecucao e = ExecucaoDoJson(j);
      // One entry per database and slot: a file with two is not one this program wrote.
      if (std::any_of(r.begin(), r.end(),
                      [&](const TUltimaExecucao& x) { return x.Banco == e.Banco && x.Slot == e.Slot; }))
        return std::nullopt;
      r.push_back(std::move(e));
    }
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<TUltimaExecucao> LeUltimasExecucoes(const std::filesystem::path& pasta, std::string* motivo) {
  const auto arquivo = pasta / kArquivoUltimasExecucoes;
  try {
    // Another account may have put anything here: only a file of ours is read, and only shown.
    auto texto = ReadTrustedFile(arquivo, kMaxBytes);
    // A nullopt from ReadTrustedFile gives an empty list without setting motivo.
    if (!texto) return {};
    if (auto r = UltimasExecucoesDoTexto(*texto)) return *r;
    if (motivo) *motivo = "O arquivo " + arquivo.string() + " está danificado";
  } catch (const std::exception& e) {
    // Any exception while reading becomes the reason, and the list is empty.
    if (motivo) *motivo = e.what();
  }
  return {};
}

void GravaUltimasExecucoes(const std::filesystem::path& pasta, const std::vector<TUltimaExecucao>& execucoes) {
  WriteFileAtomic(pasta / kArquivoUltimasExecucoes, TextoUltimasExecucoes(execucoes), kModoPrivado);
}

std::vector<TSituacaoExecucao> SituacaoDasExecucoes(const TTblBanco& bancos, const THorario& horario,
                                                    const std::vector<TUltimaExecucao>& execucoes, TTimePoint agora) {
  // Slot n uses the nth time: Hora for 1, Hora2 for 2, Hora3 for 3.
  const std::array<std::string, 3> horas{horario.Hora, horario.Hora2, horario.Hora3};
  std::vector<TSituacaoExecucao> r;
  for (const auto& row : bancos.Rows()) {
    const std::string& des = row.Bco_Des();
    // The rows the run backs up.
    if (des.size() < 3 || UpperCase(des.substr(des.size() - 3)) != "FDB") continue;
    std::vector<std::string> vistos;
    for (int slot = 1; slot <= 3; ++slot) {
      const std::string& h = horas[static_cast<size_t>(slot - 1)];
      // With Hora and Hora2 both "02:00:00", only slot 1 gets a row.
      if (!HorarioValido(h) || std::find(vistos.begin(), vistos.end(), h) != vistos.end()) continue;
      vistos.push_back(h);
      TSituacaoExecucao s;
      // A blank backup name falls back to one taken from the database's path.
      s.Nome = Trim(row.Bco_nom()).empty() ? NomeDoBanco(PathDataBase(des)) : row.Bco_nom();
      s.Banco = des;
      s.Slot = slot;
      s.Horario = h;
      auto e = std::find_if(execucoes.begin(), execucoes.end(),
                            [&](const TUltimaExecucao& x) { return x.Banco == des && x.Slot == slot; });
      if (e != execucoes.end()) {
        // The row points into execucoes; without a matching entry it stays NuncaExecutou with no
        // Fase.
        s.Execucao = &*e;
        auto primeira = [&](EResultadoFase procurado) -> std::optional<EFase> {
          for (size_t i = 0; i < kNumFases; ++i)
            if (e->Fases[i] == procurado) return static_cast<EFase>(i);
          return std::nullopt;
        };
        // Age is tested first: a run 27 hours old is Antigo even with a failed phase. Then the
        // first Falhou phase wins, then the first Adiado, then any Pendente or an unset Fim gives
        // Incompleto.
        if (agora - e->Inicio > kIdadeMaximaExecucao) {
          s.Situacao = ESituacao::Antigo;
        } else if ((s.Fase = primeira(EResultadoFase::Falhou))) {
          s.Situacao = ESituacao::Falhou;
        } else if ((s.Fase = primeira(EResultadoFase::Adiado))) {
          s.Situacao = ESituacao::Adiado;
        } else if ((s.Fase = primeira(EResultadoFase::Pendente)) || !e->Fim) {
          s.Situacao = ESituacao::Incompleto;
        } else {
          s.Situacao = ESituacao::Ok;
        }
      }
      r.push_back(std::move(s));
    }
  }
  return r;
}

std::string TextoSituacao(const TSituacaoExecucao& s) {
  switch (s.Situacao) {
    case ESituacao::Ok:
      return "OK";
    case ESituacao::Falhou:
      // Rows that SituacaoDasExecucoes marks Falhou or Adiado always carry the phase.
      return std::string("falhou: ") + NomeFase(*s.Fase);
    case ESituacao::Adiado:
      return std::string("adiado: ") + NomeFase(*s.Fase);
    case ESituacao::Incompleto:
      return "não terminou";
    case ESituacao::NuncaExecutou:
      return "nunca executou";
    case ESituacao::Antigo:
      return "antigo";
  }
  return "";
}

}  // namespace zarvo
