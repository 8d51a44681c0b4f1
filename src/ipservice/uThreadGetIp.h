// TGetIp: the worker of one IP cycle. It fetches "/BuscaIP.aspx" from the web-service host,
// takes the address out of the page and reports it with ZarvoIP (branch 1). Its outcome goes
// into the service object's pIP and, on an error, one line of its log. The owner creates it
// with Criar, waits for it (Aguarda, or the destructor) and touches neither pIP nor the log
// meanwhile; the worker catches every error itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ipservice/LogIP.h"
#include "webservice/ServicoWeb.h"

namespace zarvo {

inline constexpr const char* kPaginaIP = "/BuscaIP.aspx";
inline constexpr const char* kSemIP = "Não foi possível obter o IP!";
inline constexpr const char* kIPNaoGravado = "Não foi possível gravar o IP!";

// Network limits of one lookup and report. Nothing sets them for this service, and without
// any a dead network or a silent server would hold the cycle, and so every later report,
// for ever: so the page gets 30 s to connect and 60 s in all, the report 30 s to connect and
// 60 s without progress while sending or receiving. The page is outside input: a larger one
// than MaxPageBytes is an error.
struct TGetIpOptions {
  std::string Host;  // web-service host "name[:port]"
  std::chrono::milliseconds PageConnectTimeout{30000};
  std::chrono::milliseconds PageTimeout{60000};
  uint64_t MaxPageBytes = 1u << 20;
  TSoapTimeouts Soap{30000, 60000, 60000, 120000};
};

// The text after the first LblIP"> up to the first "|" of the page; empty when the marker is
// missing or that "|" is missing or lies before the marker's end.
std::string ExtraiIP(std::string_view page);

class TGetIp {
 public:
  // Starts the worker at once for contract mContrato.
  static std::unique_ptr<TGetIp> Criar(const std::string& contrato, const TGetIpOptions& options, std::string& pIP,
                                       TLogIP& MmLista);
  ~TGetIp() { Aguarda(); }
  TGetIp(const TGetIp&) = delete;
  TGetIp& operator=(const TGetIp&) = delete;

  // Returns when the worker has ended.
  void Aguarda() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  TGetIp(const std::string& contrato, const TGetIpOptions& options, std::string& pIP, TLogIP& MmLista)
      : mContrato(contrato), FOptions(options), FpIP(pIP), FMmLista(MmLista) {}
  void Execute();
  void GetIp();
  std::string BuscaPagina() const;

  std::string mContrato;
  TGetIpOptions FOptions;
  std::string& FpIP;
  TLogIP& FMmLista;
  std::thread FThread;  // last: started when everything above is set
};

}  // namespace zarvo
