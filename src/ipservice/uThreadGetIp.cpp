#include "ipservice/uThreadGetIp.h"

#include <pthread.h>

#include <stdexcept>

#include "http/HttpClient.h"
#include "webservice/ServicoWebContract.h"

namespace zarvo {

namespace {
constexpr std::string_view kMarcador = "LblIP\">";
}

std::string ExtraiIP(std::string_view page) {
  const size_t marcador = page.find(kMarcador);
  if (marcador == std::string_view::npos) return {};
  const size_t inicio = marcador + kMarcador.size();
  const size_t barra = page.find('|');
  if (barra == std::string_view::npos || barra < inicio) return {};
  return std::string(page.substr(inicio, barra - inicio));
}

std::unique_ptr<TGetIp> TGetIp::Criar(const std::string& contrato, const TGetIpOptions& options, std::string& pIP,
                                      TLogIP& MmLista) {
  std::unique_ptr<TGetIp> t(new TGetIp(contrato, options, pIP, MmLista));
  // No priority change: under the normal Linux policy a thread cannot be raised above its
  // process without privileges, and the main thread only waits for this one anyway.
  t->FThread = std::thread([p = t.get()] { p->Execute(); });
  return t;
}

void TGetIp::Execute() {
  pthread_setname_np(pthread_self(), "ThreadGetIp");
  try {
    GetIp();
  } catch (...) {
    // GetIp keeps its own errors; only a failure to record one could get here.
  }
}

std::string TGetIp::BuscaPagina() const {
  if (FOptions.Host.empty())
    throw std::runtime_error("The web-service host is not set (WebService/Host in ZarvoSettings.ini)");
  THttpOptions o;
  o.ConnectTimeout = FOptions.PageConnectTimeout;
  o.Timeout = FOptions.PageTimeout;
  o.MaxBodyBytes = FOptions.MaxPageBytes;
  THttpClient http(o);
  THttpRequest req;
  req.Method = "GET";
  req.Url = ServicoWebBase(FOptions.Host) + kPaginaIP;
  THttpResponse resp = http.Send(req);
  if (resp.Status < 200 || resp.Status > 299)
    throw std::runtime_error("HTTP error " + std::to_string(resp.Status) + " " + resp.StatusMessage);
  return resp.Body;
}

void TGetIp::GetIp() {
  try {
    const std::string ip = ExtraiIP(BuscaPagina());
    if (ip.empty()) {
      FpIP = kSemIP;
      return;
    }
    // The client is made for this call and released with the interface; the address goes
    // into the request as escaped text like any other argument.
    auto ws = GetservicowebSoap(false, "", DeclaracaoIP(), FOptions.Host);
    ws->Client().SetTimeouts(FOptions.Soap);
    FpIP = ws->ZarvoIP(mContrato, ip, 1) == 0 ? ip : kIPNaoGravado;
  } catch (const std::exception& e) {
    FpIP = std::string(kSemIP) + "\r" + e.what();
    FMmLista.Adiciona(FpIP);
  } catch (...) {
    FpIP = std::string(kSemIP) + "\rUnknown error";
    FMmLista.Adiciona(FpIP);
  }
}

}  // namespace zarvo
