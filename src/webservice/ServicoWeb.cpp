/*
 * Carries the calls of the declared operations over HTTP as SOAP posts and turns their answers
 * into values. TSoapClient holds the declaration, the namespace and the URL it posts to, and sends
 * every request through FTransport, which is its own curl client until SetTransport replaces it;
 * transport failures come out as EWebServiceTransport. Invoke builds the whole envelope in memory,
 * while InvokeWithFile splits the envelope around the file argument so TBase64FileBody can stream
 * prefix, encoded file and suffix as the transport reads. servicowebSoap wraps one client with
 * typed calls, and GetservicowebSoap first points that client at the endpoint, a given address or
 * the address named in a service description.
 */
#include "webservice/ServicoWeb.h"

#include <cstring>
#include <fstream>
#include <pugixml.hpp>

#include "common/Base64.h"
#include "webservice/SoapMessage.h"

namespace zarvo {

namespace {

// Drops a namespace prefix: "wsdl:service" gives "service"; a name without a colon comes back
// whole.
std::string_view Local(const char* qname) {
  std::string_view n(qname);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// First element below root (any depth) with that local name and, when given, that name attribute.
pugi::xml_node FindNamed(pugi::xml_node root, std::string_view local, const char* nameAttr) {
  // Text, comment and other non-element nodes are passed over; the first matching element in
  // document order wins.
  for (auto c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Local(c.name()) == local && (!nameAttr || std::string_view(c.attribute("name").value()) == nameAttr)) return c;
  }
  return {};
}

// The envelope around a file's Base64: the text before it, the file encoded as it is read, the
// text after it.
class TBase64FileBody : public THttpBodyReader {
 public:
  // The file is opened and measured here, so a missing file fails before any request is built or
  // sent.
  TBase64FileBody(std::string prefix, const std::filesystem::path& file, std::string suffix)
      : FPrefix(std::move(prefix)), FSuffix(std::move(suffix)), FPath(file), FIn(file, std::ios::binary) {
    if (!FIn) throw EWebServiceCall("Cannot open " + file.string());
    FFileSize = std::filesystem::file_size(file);
  }
  // Base64 turns each started group of three bytes into four characters, so a 10-byte file gives
  // (10 + 2) / 3 * 4 = 16 characters between prefix and suffix.
  uint64_t Size() const override { return FPrefix.size() + (FFileSize + 2) / 3 * 4 + FSuffix.size(); }
  // Starts the body over: prefix first, then the file from its first byte, then the suffix.
  void Rewind() override {
    // The last short read left eof and fail set; without clear() the seekg and every later read
    // would do nothing.
    FIn.clear();
    FIn.seekg(0);
    FPending = FPrefix;
    FPos = 0;
    FFileDone = FSuffixDone = false;
  }
  // Copies from FPending until max bytes are given or nothing is left; a return below max means
  // the body is at its end.
  size_t Read(char* buf, size_t max) override {
    size_t given = 0;
    while (given < max) {
      // Only an exhausted run asks for the next one; when Refill has nothing more, the loop stops
      // with what it has.
      if (FPos == FPending.size() && !Refill()) break;
      size_t n = std::min(max - given, FPending.size() - FPos);
      std::memcpy(buf + given, FPending.data() + FPos, n);
      FPos += n;
      given += n;
    }
    return given;
  }

 private:
  // The next run of text: encoded file bytes (whole groups of three), then the suffix.
  bool Refill() {
    // Each call replaces the previous run, so at most one encoded chunk is held in memory at a
    // time.
    FPending.clear();
    FPos = 0;
    if (!FFileDone) {
      // kRawChunk is a multiple of three, so every full chunk encodes without padding and the
      // encoded chunks joined equal the Base64 of the whole file.
      std::string raw(kRawChunk, '\0');
      FIn.read(raw.data(), static_cast<std::streamsize>(raw.size()));
      // Only bad() counts as failure; the fail bit from a short last read is expected.
      if (FIn.bad()) throw std::runtime_error("Cannot read " + FPath.string());
      // gcount() is what the read really got, fewer than kRawChunk at the end of the file.
      raw.resize(static_cast<size_t>(FIn.gcount()));
      // A short read marks the end; a file whose size is an exact multiple of kRawChunk ends
      // instead with a zero-byte read, which falls through to the suffix.
      if (raw.size() < kRawChunk) FFileDone = true;
      if (!raw.empty()) {
        FPending = Base64Encode(raw);
        return true;
      }
    }
    // The suffix is given once; an empty suffix makes Refill report the end straight away.
    if (!FSuffixDone) {
      FSuffixDone = true;
      FPending = FSuffix;
      return !FPending.empty();
    }
    return false;
  }

  // 3 * 64 KiB raw bytes, which encode to 256 KiB of text per run.
  static constexpr size_t kRawChunk = 3 * 64 * 1024;
  std::string FPrefix, FSuffix;
  std::filesystem::path FPath;
  std::ifstream FIn;
  uint64_t FFileSize = 0;
  std::string FPending;
  size_t FPos = 0;
  bool FFileDone = false, FSuffixDone = false;
};

}  // namespace

TSoapClient::TSoapClient(const TWsContract& declaration, std::string host)
    : FDeclaration(declaration), FHost(std::move(host)) {
  // Fails before any client is made, so no transport is set up without a host.
  if (FHost.empty()) throw EWebServiceCall("The web-service host is not set (WebService/Host in ZarvoSettings.ini)");
  FNamespace = ServicoWebNamespace(FHost);
  FUrl = Endpoint();
  // Errors from making the curl client are turned into the web-service transport error callers
  // already catch.
  try {
    FHttp = std::make_shared<THttpClient>(HttpOptions());
  } catch (const EHttpTransport& e) {
    throw EWebServiceTransport(std::string("Web service transport error: ") + e.what());
  }
  // Both pointers share the one client; SetTransport later drops FHttp and keeps only the new
  // transport.
  FTransport = FHttp;
}

void TSoapClient::SetTimeouts(const TSoapTimeouts& t) {
  FTimeouts = t;
  // After SetTransport FHttp is empty, so new time-outs reach only the client's own curl
  // transport.
  if (FHttp) FHttp->SetOptions(HttpOptions());
}

void TSoapClient::SetTransport(std::shared_ptr<THttpTransport> transport) {
  FTransport = std::move(transport);
  // Clearing FHttp keeps SetTimeouts from changing options of a client that no longer carries
  // requests.
  FHttp.reset();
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
  // Zero and negative values both fall back to the default.
  auto ms = [](int v, int def) { return std::chrono::milliseconds(v > 0 ? v : def); };
  o.ConnectTimeout = ms(FTimeouts.ConnectTimeout, kDefaultConnectTimeout);
  // With SendTimeout 90000 and ReceiveTimeout 0 this gives max(90000, 60000) = 90000 ms.
  o.LowSpeedTime = std::max(ms(FTimeouts.SendTimeout, kDefaultSendReceiveTimeout),
                            ms(FTimeouts.ReceiveTimeout, kDefaultSendReceiveTimeout));
  o.Timeout = ms(FTimeouts.Deadline, kDefaultDeadline);
  o.MaxBodyBytes = kMaxAnswerBytes;
  return o;
}

THttpResponse TSoapClient::Send(const THttpRequest& request) {
  try {
    return FTransport->Send(request);
  } catch (const EHttpTransport& e) {
    throw EWebServiceTransport(std::string("Web service transport error: ") + e.what());
  }
}

// The description must answer 2xx and be XML with service, port and address found one below the
// other; FUrl changes only when all of it succeeds.
void TSoapClient::BindFromDescription(const std::string& addr) {
  THttpRequest req;
  req.Method = "GET";
  req.Url = addr;
  THttpResponse resp = Send(req);
  // Any status outside 200..299, redirects included, ends the binding with the status kept in the
  // error.
  if (resp.Status < 200 || resp.Status > 299)
    throw EWebServiceHttpStatus("Web service HTTP error " + std::to_string(resp.Status) + " " + resp.StatusMessage,
                                resp.Status);
  pugi::xml_document doc;
  if (!doc.load_buffer(resp.Body.data(), resp.Body.size()))
    throw EWebServiceAnswer("Web service description is not XML");
  // Each search runs below the node the previous one found, and a missing node yields an empty
  // pugi node instead of failing.
  pugi::xml_node service = FindNamed(doc.document_element(), "service", kServiceName);
  pugi::xml_node port = service ? FindNamed(service, "port", kPortName) : pugi::xml_node();
  pugi::xml_node address = port ? FindNamed(port, "address", nullptr) : pugi::xml_node();
  // The attribute of an empty node has the value "", so every missing step ends in the one error
  // below.
  std::string location = address.attribute("location").value();
  if (location.empty())
    throw EWebServiceAnswer(std::string("Web service description has no address for service ") + kServiceName +
                            ", port " + kPortName);
  FUrl = location;
}

TWsValue TSoapClient::Invoke(const std::string& operation, const std::vector<TWsValue>& args) {
  // An operation outside the declaration is refused before any request is built or sent.
  const TWsOperation* op = FDeclaration.Find(operation);
  if (!op) throw EWebServiceCall("Operation " + operation + " is not in the " + FDeclaration.Program + " declaration");
  THttpRequest req;
  req.Method = "POST";
  req.Url = FUrl;
  // The whole envelope is built in memory before the post.
  req.Body = BuildSoapRequest(FDeclaration, *op, args, FNamespace);
  req.Headers = SoapHeaders(FDeclaration.Soap, SoapAction(FNamespace, op->Name));
  THttpResponse resp = Send(req);
  return ReadSoapAnswer(*op, resp.Status, resp.StatusMessage, resp.Body);
}

TWsValue TSoapClient::InvokeWithFile(const std::string& operation, std::vector<TWsValue> args, size_t fileArg,
                                     const std::filesystem::path& file) {
  const TWsOperation* op = FDeclaration.Find(operation);
  if (!op) throw EWebServiceCall("Operation " + operation + " is not in the " + FDeclaration.Program + " declaration");
  if (fileArg >= args.size()) throw EWebServiceCall("Operation " + operation + " has no argument for the file");
  // The envelope is made with a stand-in value whose Base64 occurs nowhere else; the file's
  // Base64 takes its place as the request goes.
  static const std::string kStandIn("\x00\xffZarvo\x01stand-in\x02\xfe", 18);
  // args was taken by value, so writing the fixed bytes into fileArg leaves the caller's vector as
  // it was.
  args[fileArg] = TWsValue::Bytes(kStandIn);
  std::string envelope = BuildSoapRequest(FDeclaration, *op, args, FNamespace);
  // The envelope holds the argument as Base64, so the marker searched for is the encoded form of
  // those bytes.
  const std::string marker = Base64Encode(kStandIn);
  size_t at = envelope.find(marker);
  // Zero matches or more than one leaves the split point unclear, and the call is refused before
  // anything is sent.
  if (at == std::string::npos || envelope.find(marker, at + 1) != std::string::npos)
    throw EWebServiceCall("Operation " + operation + ": the file's place in the request is not clear");
  THttpRequest req;
  req.Method = "POST";
  req.Url = FUrl;
  // The text before the marker becomes the prefix and the text after it the suffix; the file's
  // encoding takes the marker's place as the body is read.
  req.BodyReader = std::make_shared<TBase64FileBody>(envelope.substr(0, at), file, envelope.substr(at + marker.size()));
  req.Headers = SoapHeaders(FDeclaration.Soap, SoapAction(FNamespace, op->Name));
  THttpResponse resp = Send(req);
  return ReadSoapAnswer(*op, resp.Status, resp.StatusMessage, resp.Body);
}

std::string servicowebSoap::GetIP(const std::string& contrato, int16_t codfilial) {
  TWsValue r = Invoke("GetIP", {TWsValue::Text(contrato), TWsValue::Integer(codfilial)});
  // A null answer comes back as the empty string.
  return r.IsNull() ? std::string() : r.AsText();
}

int servicowebSoap::SetIP(const std::string& contrato, const std::string& ipfilial, int16_t codfilial, int16_t tipo,
                          const std::string& conexao) {
  // The declared result is an integer kind, narrowed here to int.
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

std::string servicowebSoap::SetZarvoMaloteBusinessByte(const std::filesystem::path& maloteZip) {
  // The one argument is an empty value at index 0, which InvokeWithFile replaces with the file.
  TWsValue r = FClient->InvokeWithFile("SetZarvoMaloteBusinessByte", {TWsValue()}, 0, maloteZip);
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
  // The new client lives only in the returned interface; if binding throws, its last owner is gone
  // and it is released.
  return GetservicowebSoap(UseWSDL, Addr, std::make_shared<TSoapClient>(declaration, host));
}

}  // namespace zarvo
