// The backup scheduler of TFrmPrincipal: at each tick, the slots that fell due since the last
// one (each at most once per calendar day) and the publications waiting to be tried again.
#include <QTimer>
#include <algorithm>

#include "common/Text.h"
#include "platform/EventLog.h"
#include "service/Principa.h"

namespace zarvo {

namespace {

// Restarts the timer however the run ends.
class TTimerPause {
 public:
  explicit TTimerPause(QTimer& t) : FTimer(t) { FTimer.stop(); }
  ~TTimerPause() { FTimer.start(); }
  TTimerPause(const TTimerPause&) = delete;
  TTimerPause& operator=(const TTimerPause&) = delete;

 private:
  QTimer& FTimer;
};

}  // namespace

void TFrmPrincipal::TimerTimer() {
  VerificaConfiguracao();
  RepublicaPendentes();
  const TTimePoint agora = FNow();
  // The first tick, or a clock set back: this second alone is looked at.
  if (!FUltimoTique || agora < *FUltimoTique) FUltimoTique = agora - std::chrono::seconds(1);
  const TTimePoint desde = *FUltimoTique;
  FUltimoTique = agora;
  auto vencidos = HorariosVencidos(desde, agora);
  if (vencidos.empty()) return;
  TTimerPause pause(FTimer);
  const auto hoje = ToLocal(agora);
  for (const auto& v : vencidos) {
    const auto dia = ToLocal(v.Quando);
    const std::string hora = HoraDoSlot(v.Slot);
    if (dia.Year != hoje.Year || dia.Month != hoje.Month || dia.Day != hoje.Day) {
      // The engine was busy past midnight: that day's slot is gone.
      std::string linha = " - O backup do horário " + std::to_string(v.Slot) + " (" + hora + ") de " +
                          FormatDate(v.Quando) + " não foi executado: o serviço estava ocupado";
      FRunLog.Adiciona(linha);
      EventLogError(linha.substr(3));
      continue;
    }
    // A slot that fell due while the engine was busy runs now, the same day, and says so.
    std::string aviso;
    if (agora - v.Quando > kToleranciaHorario)
      aviso = " - O backup do horário " + std::to_string(v.Slot) + " (" + hora + ") começou atrasado, às " +
              FormatTime(agora) + ": o serviço estava ocupado";
    ExecutaBackup(v.Slot, aviso);
  }
}

std::string TFrmPrincipal::HoraDoSlot(int slot) const {
  return slot == 1 ? FHorario.Hora : slot == 2 ? FHorario.Hora2 : FHorario.Hora3;
}

namespace {
int CampoDoHorario(const std::string& h, size_t p) { return (h[p] - '0') * 10 + (h[p + 1] - '0'); }
}  // namespace

bool TFrmPrincipal::HorarioValido(const std::string& h) {
  return h.size() == 8 && h[2] == ':' && h[5] == ':' && IsAsciiDigits(h.substr(0, 2)) &&
         IsAsciiDigits(h.substr(3, 2)) && IsAsciiDigits(h.substr(6, 2)) && CampoDoHorario(h, 0) < 24 &&
         CampoDoHorario(h, 3) < 60 && CampoDoHorario(h, 6) < 60;
}

std::vector<TFrmPrincipal::THorarioVencido> TFrmPrincipal::HorariosVencidos(TTimePoint desde, TTimePoint ate) const {
  return Vencidos({FHorario.Hora, FHorario.Hora2, FHorario.Hora3}, desde, ate);
}

std::vector<TFrmPrincipal::THorarioVencido> TFrmPrincipal::Vencidos(const std::array<std::string, 3>& horas,
                                                                    TTimePoint desde, TTimePoint ate) {
  std::vector<THorarioVencido> r;
  // At most the day before: older slots are long gone either way.
  TTimePoint inicio = std::max(desde, ate - std::chrono::hours(48));
  // Calendar days, not steps of 24 hours: a 25-hour day would otherwise be visited twice.
  std::vector<std::array<int, 3>> dias;
  for (TTimePoint dia = inicio; dia <= ate + std::chrono::hours(24); dia += std::chrono::hours(12)) {
    auto d = ToLocal(dia);
    std::array<int, 3> ymd{d.Year, d.Month, d.Day};
    if (std::find(dias.begin(), dias.end(), ymd) == dias.end()) dias.push_back(ymd);
  }
  for (const auto& d : dias) {
    std::vector<std::string> vistos;
    for (int slot = 1; slot <= 3; ++slot) {
      const std::string& h = horas[static_cast<size_t>(slot - 1)];
      // Two slots at the same time: the first one runs.
      if (!HorarioValido(h) || std::find(vistos.begin(), vistos.end(), h) != vistos.end()) continue;
      vistos.push_back(h);
      TTimePoint quando = FromLocal(d[0], d[1], d[2], CampoDoHorario(h, 0), CampoDoHorario(h, 3), CampoDoHorario(h, 6));
      if (quando > desde && quando <= ate) r.push_back({slot, quando});
    }
  }
  std::sort(r.begin(), r.end(), [](const THorarioVencido& a, const THorarioVencido& b) { return a.Quando < b.Quando; });
  return r;
}

void TFrmPrincipal::RepublicaPendentes() {
  if (!FEnvio.HaPendentes()) return;
  TTimerPause pause(FTimer);
  RelataPublicados(FEnvio.PublicaPendentes());
}

}  // namespace zarvo
