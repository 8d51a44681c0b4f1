#include "webservice/ServicoWeb.h"

#include <pugixml.hpp>

#include "webservice/SoapMessage.h"

namespace zarvo {

namespace {

std::string_view Local(const char* qname) {
  std::string_view n(qname);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// First element below root (any depth) with that local name and, when given, that name attribute.
pugi::xml_node FindNamed(pugi::xml_node root, std::string_view local, const char* nameAttr) {
  for (auto c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Local(c.name()) == local && (!nameAttr || std::string_view(c.attribute("name").value()) == nameAttr)) return c;
  }
  return {};
}

}  // namespace

TSoapClient::TSoapClient(const TWsContract& declaration, std::string host)
    : FDeclaration(declaration), FHost(std::move(host)) {
  if (FHost.empty()) throw EWebServiceCall("The web-service host is not set (WebService/Host in ZarvoSettings.ini)");
  FNamespace = ServicoWebNamespace(FHost);
  FUrl = Endpoint();
}

// The time-outs are those of a Windows HTTP stack: connect, and how long one send or one
// receive may wait. libcurl has no per-direction limit, so:
//   ConnectTimeout            -> THttpOptions::ConnectTimeout
//   max(Send, ReceiveTimeout) -> THttpOptions::LowSpeedTime (the call fails when less than one
//                                byte per second moved for that long, whether the request is
//                                still going out or the answer has not begun)
//   Deadline                  -> THttpOptions::Timeout: no call lasts longer, however its
//                                bytes trickle.
// 0 means the transport default: 30 s to connect, 60 s for send and receive, 30 min in all.
THttpOptions TSoapClient::HttpOptions() const {
  THttpOptions o;
  auto ms = [](int v, int def) { return std::chrono::milliseconds(v > 0 ? v : def); };
  o.ConnectTimeout = ms(FTimeouts.ConnectTimeout, kDefaultConnectTimeout);
  o.LowSpeedTime = std::max(ms(FTimeouts.SendTimeout, kDefaultSendReceiveTimeout),
                            ms(FTimeouts.ReceiveTimeout, kDefaultSendReceiveTimeout));
  o.Timeout = ms(FTimeouts.Deadline, kDefaultDeadline);
  o.MaxBodyBytes = kMaxAnswerBytes;
  return o;
}

THttpResponse TSoapClient::Send(const THttpRequest& request) {
  if (!FTransport && !FHttp) FHttp = std::make_unique<THttpClient>();
  if (FHttp) FHttp->SetOptions(HttpOptions());
  try {
    return FTransport ? FTransport->Send(request) : FHttp->Send(request);
  } catch (const EHttpTransport& e) {
    throw EWebServiceTransport(std::string("Web service transport error: ") + e.what());
  }
}

void TSoapClient::BindFromDescription(const std::string& addr) {
  THttpRequest req;
  req.Method = "GET";
  req.Url = addr;
  THttpResponse resp = Send(req);
  if (resp.Status < 200 || resp.Status > 299)
    throw EWebServiceHttpStatus("Web service HTTP error " + std::to_string(resp.Status) + " " + resp.StatusMessage,
                                resp.Status);
  pugi::xml_document doc;
  if (!doc.load_buffer(resp.Body.data(), resp.Body.size()))
    throw EWebServiceAnswer("Web service description is not XML");
  pugi::xml_node service = FindNamed(doc.document_element(), "service", kServiceName);
  pugi::xml_node port = service ? FindNamed(service, "port", kPortName) : pugi::xml_node();
  pugi::xml_node address = port ? FindNamed(port, "address", nullptr) : pugi::xml_node();
  std::string location = address.attribute("location").value();
  if (location.empty())
    throw EWebServiceAnswer(std::string("Web service description has no address for service ") + kServiceName +
                            ", port " + kPortName);
  FUrl = location;
}

TWsValue TSoapClient::Invoke(const std::string& operation, const std::vector<TWsValue>& args) {
  const TWsOperation* op = FDeclaration.Find(operation);
  if (!op) throw EWebServiceCall("Operation " + operation + " is not in the " + FDeclaration.Program + " declaration");
  THttpRequest req;
  req.Method = "POST";
  req.Url = FUrl;
  req.Body = BuildSoapRequest(FDeclaration, *op, args, FNamespace);
  req.Headers = SoapHeaders(FDeclaration.Soap, SoapAction(FNamespace, op->Name));
  THttpResponse resp = Send(req);
  return ReadSoapAnswer(*op, resp.Status, resp.StatusMessage, resp.Body);
}

std::string servicowebSoap::GetIP(const std::string& contrato, int16_t codfilial) {
  TWsValue r = Invoke("GetIP", {TWsValue::Text(contrato), TWsValue::Integer(codfilial)});
  return r.IsNull() ? std::string() : r.AsText();
}

int servicowebSoap::SetIP(const std::string& contrato, const std::string& ipfilial, int16_t codfilial, int16_t tipo,
                          const std::string& conexao) {
  return static_cast<int>(
      Invoke("SetIP", {TWsValue::Text(contrato), TWsValue::Text(ipfilial), TWsValue::Integer(codfilial),
                       TWsValue::Integer(tipo), TWsValue::Text(conexao)})
          .AsInteger());
}

int servicowebSoap::ZarvoIP(const std::string& contrato, const std::string& ipfilial, int16_t codfilial) {
  return static_cast<int>(
      Invoke("ZarvoIP", {TWsValue::Text(contrato), TWsValue::Text(ipfilial), TWsValue::Integer(codfilial)})
          .AsInteger());
}

int servicowebSoap::SetZarvoBackupEnvioZipSistema(const std::string& Contrato, int Filial, int TamanhoZip,
                                                  const std::string& Origem, const TXSDateTime& DataEnvio,
                                                  int Sistema) {
  return static_cast<int>(Invoke("SetZarvoBackupEnvioZipSistema",
                                 {TWsValue::Text(Contrato), TWsValue::Integer(Filial), TWsValue::Integer(TamanhoZip),
                                  TWsValue::Text(Origem), TWsValue::DateTime(DataEnvio), TWsValue::Integer(Sistema)})
                              .AsInteger());
}

std::string servicowebSoap::SetZarvoMaloteBusinessByte(const TByteDynArray& maloteByte) {
  TWsValue r =
      Invoke("SetZarvoMaloteBusinessByte", {TWsValue::Bytes(std::string(maloteByte.begin(), maloteByte.end()))});
  return r.IsNull() ? std::string() : r.AsText();
}

std::shared_ptr<servicowebSoap> GetservicowebSoap(bool UseWSDL, const std::string& Addr,
                                                  std::shared_ptr<TSoapClient> Client) {
  if (!Client) throw EWebServiceCall("GetservicowebSoap needs a client");
  std::string addr = Addr.empty() ? (UseWSDL ? Client->WsdlAddress() : Client->Endpoint()) : Addr;
  if (UseWSDL)
    Client->BindFromDescription(addr);
  else
    Client->SetUrl(addr);
  return std::make_shared<servicowebSoap>(std::move(Client));
}

std::shared_ptr<servicowebSoap> GetservicowebSoap(bool UseWSDL, const std::string& Addr, const TWsContract& declaration,
                                                  const std::string& host) {
  return GetservicowebSoap(UseWSDL, Addr, std::make_shared<TSoapClient>(declaration, host));
}

}  // namespace zarvo
