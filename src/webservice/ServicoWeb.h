// The client side of the web service "servicoweb": the SOAP client of one call site, the port
// type servicowebSoap bound to it, and the factory GetservicowebSoap. Every call goes through
// the declaration's table (SoapMessage.h) over the HTTP transport of src/http.
// Clients are not shared: each call site makes its own and uses it on its own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpClient.h"
#include "http/HttpTransport.h"
#include "webservice/ServicoWebContract.h"
#include "webservice/WebServiceErrors.h"
#include "webservice/WsValue.h"
#include "webservice/XsDateTime.h"

namespace zarvo {

using TByteDynArray = std::vector<std::uint8_t>;

// Per-client time-outs in milliseconds; 0 keeps the transport default.
struct TSoapTimeouts {
  int ConnectTimeout = 0;
  int SendTimeout = 0;
  int ReceiveTimeout = 0;
  // The whole call, however its bytes trickle; 0 keeps the default (kDefaultDeadline).
  int Deadline = 0;
};

class TSoapClient {
 public:
  static constexpr int kDefaultConnectTimeout = 30000;
  static constexpr int kDefaultSendReceiveTimeout = 60000;
  // Room for the largest Malote (some 50 MB of SOAP text) on a slow shop line.
  static constexpr int kDefaultDeadline = 30 * 60 * 1000;
  static constexpr uint64_t kMaxAnswerBytes = 32ull << 20;

  // host is the web-service host ("name[:port]"); throws EWebServiceCall when it is empty.
  // Posts go to the endpoint until SetUrl or BindFromDescription says otherwise.
  TSoapClient(const TWsContract& declaration, std::string host);
  TSoapClient(const TSoapClient&) = delete;
  TSoapClient& operator=(const TSoapClient&) = delete;

  const TWsContract& Declaration() const { return FDeclaration; }
  const std::string& Namespace() const { return FNamespace; }
  std::string Endpoint() const { return ServicoWebEndpoint(FHost); }
  std::string WsdlAddress() const { return ServicoWebWsdl(FHost); }
  const std::string& Url() const { return FUrl; }
  void SetUrl(std::string url) { FUrl = std::move(url); }

  const TSoapTimeouts& Timeouts() const { return FTimeouts; }
  void SetTimeouts(const TSoapTimeouts& t);
  // The transport options these time-outs map to (see the definition).
  THttpOptions HttpOptions() const;
  // Another way for the requests to travel (tests) instead of the curl client with HttpOptions().
  void SetTransport(std::shared_ptr<THttpTransport> transport);

  // Reads the service description at addr and posts from now on to the address of service
  // "servicoweb", port "servicowebSoap" found there.
  void BindFromDescription(const std::string& addr);

  // Calls an operation of the declaration with one argument per parameter, in table order.
  // Raises EWebServiceCall (refused, nothing sent), EWebServiceTransport, EWebServiceHttpStatus,
  // ESoapFault or EWebServiceAnswer.
  TWsValue Invoke(const std::string& operation, const std::vector<TWsValue>& args);
  // The same with the bytes of a file as argument fileArg (any value there is replaced): the
  // file is read and encoded as the request goes, never held whole.
  TWsValue InvokeWithFile(const std::string& operation, std::vector<TWsValue> args, size_t fileArg,
                          const std::filesystem::path& file);

 private:
  THttpResponse Send(const THttpRequest& request);

  const TWsContract& FDeclaration;
  std::string FHost;
  std::string FNamespace;
  std::string FUrl;
  TSoapTimeouts FTimeouts;
  std::shared_ptr<THttpClient> FHttp;          // the curl client, until SetTransport replaces it
  std::shared_ptr<THttpTransport> FTransport;  // where every request goes: FHttp or the one set
};

// The port type servicowebSoap: typed calls for the operations the programs use; Invoke for
// any other operation of the client's declaration.
class servicowebSoap {
 public:
  explicit servicowebSoap(std::shared_ptr<TSoapClient> client) : FClient(std::move(client)) {}

  TSoapClient& Client() { return *FClient; }
  TWsValue Invoke(const std::string& operation, const std::vector<TWsValue>& args) {
    return FClient->Invoke(operation, args);
  }

  std::string GetIP(const std::string& contrato, int16_t codfilial);  // absent result: ""
  int SetIP(const std::string& contrato, const std::string& ipfilial, int16_t codfilial, int16_t tipo,
            const std::string& conexao);
  int ZarvoIP(const std::string& contrato, const std::string& ipfilial, int16_t codfilial);
  int SetZarvoBackupEnvioZipSistema(const std::string& Contrato, int Filial, int TamanhoZip, const std::string& Origem,
                                    const TXSDateTime& DataEnvio, int Sistema);
  std::string SetZarvoMaloteBusinessByte(const TByteDynArray& maloteByte);  // absent result: ""
  // The same call with the bytes of an archive file, streamed.
  std::string SetZarvoMaloteBusinessByte(const std::filesystem::path& maloteZip);

 private:
  std::shared_ptr<TSoapClient> FClient;
};

// Binds the port's interface to a client the caller made. Addr empty: the description address
// (UseWSDL) or the endpoint. UseWSDL: the description at Addr names the address to post to.
std::shared_ptr<servicowebSoap> GetservicowebSoap(bool UseWSDL, const std::string& Addr,
                                                  std::shared_ptr<TSoapClient> Client);
// The same with a new client on declaration and host, owned by the interface (released with
// it, or at once when binding fails).
std::shared_ptr<servicowebSoap> GetservicowebSoap(bool UseWSDL, const std::string& Addr, const TWsContract& declaration,
                                                  const std::string& host);

}  // namespace zarvo
