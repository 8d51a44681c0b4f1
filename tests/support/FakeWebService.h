// A small real HTTP server standing in for the maker's web service in tests and the demo. It
// listens on loopback (a free port unless one is given), takes SOAP 1.1 and 1.2 posts for any
// operation, records every request, answers from a script (a result, a missing result, a SOAP
// fault, an HTTP error, a raw or malformed body, each optionally after a delay) and serves
// configurable GET pages such as "/BuscaIP.aspx". Unscripted operations answer "0".
// Thread-safe: the script and the record are shared by the server threads and the caller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::test {

struct TFakeRequest {
  std::string Method;
  std::string Path;   // without the query
  std::string Query;  // after "?", as sent
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::string Operation;  // local name of the SOAP body's first element; empty when not SOAP
  int SoapVersion = 0;    // 11 or 12 by the envelope's namespace; 0 when not SOAP

  // First header of that name (case ignored), or empty.
  std::string Header(const std::string& name) const;
};

// What the server sent back for a request.
struct TFakeReply {
  int Status = 0;
  std::string Body;
};

struct TFakeAnswer {
  enum class TKind { Result, ResultXml, NoResult, Fault, HttpError, Raw };
  TKind Kind = TKind::Result;
  std::string Text = "0";  // result value, inner XML, fault string or body, by kind
  int Status = 200;
  std::string ContentType;
  std::chrono::milliseconds Delay{0};

  static TFakeAnswer Result(std::string value);        // <OpResult>value, escaped</OpResult>
  static TFakeAnswer ResultXml(std::string innerXml);  // <OpResult>innerXml as is</OpResult>
  static TFakeAnswer NoResult();                       // <OpResponse/> without the result
  static TFakeAnswer Fault(std::string faultString);   // SOAP fault of the request's version, HTTP 500
  static TFakeAnswer HttpError(int status, std::string body = "");
  static TFakeAnswer Raw(std::string body, int status = 200, std::string contentType = "text/xml; charset=utf-8");
  TFakeAnswer After(std::chrono::milliseconds delay) const;
};

class TFakeWebService {
 public:
  // Starts listening at once; throws std::runtime_error when the port cannot be bound.
  explicit TFakeWebService(int port = 0, const std::string& bindAddress = "127.0.0.1");
  ~TFakeWebService();
  TFakeWebService(const TFakeWebService&) = delete;
  TFakeWebService& operator=(const TFakeWebService&) = delete;

  int Port() const;
  // "127.0.0.1:PORT": the value of the WebService/Host setting that points at this server.
  std::string Host() const;

  // The standing answer of an operation ("*": of every operation without its own).
  void Answer(const std::string& operation, TFakeAnswer answer);
  // One answer used before the standing one; several queue up in order.
  void AnswerOnce(const std::string& operation, TFakeAnswer answer);
  // A GET page; unknown paths answer 404.
  void SetPage(const std::string& path, std::string body, int status = 200,
               std::string contentType = "text/html; charset=utf-8");

  std::vector<TFakeRequest> Requests() const;
  void ClearRequests();
  // Called for every request as it arrives, on a server thread.
  void SetLog(std::function<void(const TFakeRequest&)> log);
  // Called for every request once it has been answered, with the answer, on a server thread.
  void SetExchangeLog(std::function<void(const TFakeRequest&, const TFakeReply&)> log);

  // Ends delays in progress and stops the server; the destructor calls it.
  void Stop();

  // A request as a block of text: request line, headers, blank line, body.
  static std::string FormatRequest(const TFakeRequest& r);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zarvo::test
