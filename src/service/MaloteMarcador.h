// TMaloteHistorico: how far the Malote's marker may advance. The counter is read before the
// rows are, so a row whose stamp was drawn before that read by a transaction still open then
// is committed only later, below the counter: a marker moved to the counter would never send
// it. For each database and branch the counter is kept with the database's next transaction
// number read right after it; the marker then advances only to a counter read before the
// oldest transaction still open began (every stamp that transaction can hold is above it).
// Rows above the marker are sent again by the next run, which the bundle's daily totals and
// current stock replace. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zarvo {

class TMaloteHistorico {
 public:
  // Readings kept per database and branch: a day of 90-second runs.
  static constexpr size_t kMaxLeituras = 1000;

  // The marker to store after a transmission: generator was read first, then
  // proximaTransacao (the database's next transaction number) and maisAntiga (the oldest other
  // read-write transaction still active, nullopt for none). Never below marcador, never above
  // generator.
  int64_t MarcadorSeguro(const std::string& chave, int64_t marcador, int64_t generator, int64_t proximaTransacao,
                         std::optional<int64_t> maisAntiga);

 private:
  std::map<std::string, std::deque<std::pair<int64_t, int64_t>>> FLeituras;  // (next transaction, counter)
};

// The query that gives the next transaction number ("PROXIMA") and the oldest read-write
// transaction still open in another user attachment ("MAIS_ANTIGA", null for none), as text.
// (Every open transaction is listed; its state only tells whether a statement runs now.)
// The service's own attachment writes no stamps; the server's own attachments none either.
inline constexpr const char* kConsultaTransacoes =
    "select cast((select MON$NEXT_TRANSACTION from MON$DATABASE) as varchar(20)) as PROXIMA, "
    "cast((select min(T.MON$TRANSACTION_ID) from MON$TRANSACTIONS T "
    "join MON$ATTACHMENTS A on A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
    "where T.MON$READ_ONLY = 0 and A.MON$SYSTEM_FLAG = 0 "
    "and T.MON$ATTACHMENT_ID <> CURRENT_CONNECTION) as varchar(20)) as MAIS_ANTIGA from RDB$DATABASE";

}  // namespace zarvo
