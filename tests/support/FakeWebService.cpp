/*
 * Runs an HTTP server on a listener thread. Its POST handler parses each body as a SOAP envelope,
 * records the request, picks a scripted answer for the operation and wraps it in a response
 * envelope of the same SOAP version; GET requests are served from a page table. The scripts,
 * pages, record, log callbacks and stopping flag share one mutex, and handlers copy what they need
 * under it before calling user callbacks outside it. The constructor returns only once the server
 * is bound and running, and Stop wakes any scripted delay before it stops the server and joins its
 * thread.
 */
#include "support/FakeWebService.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zarvo::test {

namespace {

constexpr const char* kSoap11Ns = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";

// Strips any namespace prefix: "soap:Envelope" gives "Envelope", and a name without a colon is
// returned whole. The view points into qname.
std::string_view LocalName(const char* qname) {
  std::string_view n(qname);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Replaces only &, < and > with entities, so "a<b" becomes "a&lt;b"; every other character passes
// unchanged.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// ASCII equality that ignores case; strings of different lengths fail at once, and bytes are cast
// to unsigned char because tolower is undefined for negative values.
bool Icase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Operation, SOAP version and the operation element's namespace of a posted envelope.
void ReadEnvelope(TFakeRequest& r, std::string& ns) {
  pugi::xml_document doc;
  // A body that is not well-formed XML, or whose root is not Envelope, leaves Operation empty and
  // SoapVersion 0.
  if (!doc.load_buffer(r.Body.data(), r.Body.size())) return;
  pugi::xml_node env = doc.document_element();
  if (LocalName(env.name()) != "Envelope") return;
  std::string prefix(env.name());
  // Reads the namespace declared on the envelope element itself for its own prefix:
  // "soap:Envelope" reads xmlns:soap and an unprefixed root reads xmlns. A declaration made
  // anywhere else gives version 0.
  prefix = prefix.find(':') == std::string::npos ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.find(':'));
  std::string envNs = env.attribute(prefix.c_str()).value();
  r.SoapVersion = envNs == kSoap11Ns ? 11 : envNs == kSoap12Ns ? 12 : 0;
  // Only the first element inside the first Body counts as the operation, and ns is that element's
  // default xmlns, empty when it has none.
  for (auto b = env.first_child(); b; b = b.next_sibling()) {
    if (b.type() != pugi::node_element || LocalName(b.name()) != "Body") continue;
    for (auto op = b.first_child(); op; op = op.next_sibling()) {
      if (op.type() != pugi::node_element) continue;
      r.Operation = std::string(LocalName(op.name()));
      ns = op.attribute("xmlns").value();
      return;
    }
  }
}

// Always uses the prefix soap, bound to the 1.2 namespace for version 12 and to the 1.1 namespace
// for any other value.
std::string Envelope(int version, const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
         (version == 12 ? kSoap12Ns : kSoap11Ns) +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<soap:Body>" +
         inner + "</soap:Body></soap:Envelope>";
}

}  // namespace

std::string TFakeRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : Headers)
    if (Icase(n, name)) return v;
  return {};
}

// Each factory sets only the fields its kind uses; the rest keep the struct defaults (Status 200,
// Text "0", no delay).
TFakeAnswer TFakeAnswer::Result(std::string value) {
  TFakeAnswer a;
  a.Kind = TKind::Result;
  a.Text = std::move(value);
  return a;
}
TFakeAnswer TFakeAnswer::ResultXml(std::string innerXml) {
  TFakeAnswer a;
  a.Kind = TKind::ResultXml;
  a.Text = std::move(innerXml);
  return a;
}
TFakeAnswer TFakeAnswer::NoResult() {
  TFakeAnswer a;
  a.Kind = TKind::NoResult;
  return a;
}
TFakeAnswer TFakeAnswer::Fault(std::string faultString) {
  TFakeAnswer a;
  a.Kind = TKind::Fault;
  a.Text = std::move(faultString);
  a.Status = 500;
  return a;
}
TFakeAnswer TFakeAnswer::HttpError(int status, std::string body) {
  TFakeAnswer a;
  a.Kind = TKind::HttpError;
  a.Status = status;
  a.Text = std::move(body);
  a.ContentType = "text/html; charset=utf-8";
  return a;
}
TFakeAnswer TFakeAnswer::Raw(std::string body, int status, std::string contentType) {
  TFakeAnswer a;
  a.Kind = TKind::Raw;
  a.Text = std::move(body);
  a.Status = status;
  a.ContentType = std::move(contentType);
  return a;
}
// Returns a delayed copy and leaves this answer unchanged.
TFakeAnswer TFakeAnswer::After(std::chrono::milliseconds delay) const {
  TFakeAnswer a = *this;
  a.Delay = delay;
  return a;
}

// Lock guards the scripts, pages, record, callbacks and Stopping, while Wake lets Stop cut a delay
// short. Ended is atomic because the listener thread sets it while the constructor polls it.
struct TFakeWebService::TImpl {
  httplib::Server Server;
  std::thread Listener;
  std::atomic<bool> Ended{false};
  int Port = 0;

  mutable std::mutex Lock;
  std::condition_variable Wake;
  bool Stopping = false;
  std::map<std::string, TFakeAnswer> Standing;
  std::map<std::string, std::deque<TFakeAnswer>> Once;
  struct TPage {
    std::string Body, ContentType;
    int Status;
  };
  std::map<std::string, TPage> Pages;
  std::vector<TFakeRequest> Record;
  std::function<void(const TFakeRequest&)> Log;
  std::function<void(const TFakeRequest&, const TFakeReply&)> ExchangeLog;

  // The query is cut from the raw target because req.path holds none.
  TFakeRequest Capture(const httplib::Request& req) {
    TFakeRequest r;
    r.Method = req.method;
    r.Path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) r.Query = req.target.substr(q + 1);
    // httplib adds the socket's addresses as pseudo headers; they were not sent.
    for (const auto& [n, v] : req.headers)
      if (n != "LOCAL_ADDR" && n != "LOCAL_PORT" && n != "REMOTE_ADDR" && n != "REMOTE_PORT")
        r.Headers.emplace_back(n, v);
    r.Body = req.body;
    return r;
  }

  // The record is updated and the callback copied under the lock, then the callback runs outside
  // it, so it may call back into the service without deadlocking on the non-recursive mutex.
  void Keep(const TFakeRequest& r) {
    std::function<void(const TFakeRequest&)> log;
    {
      std::lock_guard g(Lock);
      Record.push_back(r);
      log = Log;
    }
    if (log) log(r);
  }

  // Once the answer is written, so that it can be logged with the request.
  void LogExchange(const httplib::Request& req, const httplib::Response& res) {
    std::function<void(const TFakeRequest&, const TFakeReply&)> log;
    {
      std::lock_guard g(Lock);
      log = ExchangeLog;
    }
    if (!log) return;
    // The request is captured and parsed again from httplib's request, because the handler's copy
    // was not kept.
    TFakeRequest r = Capture(req);
    std::string ns;
    if (r.Method == "POST") ReadEnvelope(r, ns);
    log(r, TFakeReply{res.status, res.body});
  }

  // The order is the operation's queue, the "*" queue, the operation's standing answer, the
  // standing "*" answer, and otherwise Result("0"). A queued "*" answer therefore beats a standing
  // answer of the operation, and an emptied queue stays in the map but is skipped.
  TFakeAnswer Pick(const std::string& op) {
    std::lock_guard g(Lock);
    for (const std::string& key : {op, std::string("*")}) {
      auto it = Once.find(key);
      if (it != Once.end() && !it->second.empty()) {
        TFakeAnswer a = it->second.front();
        it->second.pop_front();
        return a;
      }
    }
    for (const std::string& key : {op, std::string("*")})
      if (auto it = Standing.find(key); it != Standing.end()) return it->second;
    return TFakeAnswer::Result("0");
  }

  // Waits out a scripted delay unless the server is stopping; false when it is.
  bool Wait(std::chrono::milliseconds d) {
    // wait_for returns the predicate, so Stopping yields false; if Stopping is already set, it
    // returns false at once.
    std::unique_lock g(Lock);
    return !Wake.wait_for(g, d, [this] { return Stopping; });
  }

  void OnPost(const httplib::Request& req, httplib::Response& res) {
    TFakeRequest r = Capture(req);
    std::string ns;
    ReadEnvelope(r, ns);
    // Recording comes before the path check, so posts to other paths are recorded too and then
    // answered 404.
    Keep(r);
    if (r.Path != "/servicoweb.asmx") {
      res.status = 404;
      return;
    }
    TFakeAnswer a = Pick(r.Operation);
    // A delay cut short by Stop answers 503 instead of the scripted answer.
    if (a.Delay.count() > 0 && !Wait(a.Delay)) {
      res.status = 503;
      return;
    }
    // An unrecognised version 0 is answered as SOAP 1.1.
    const int version = r.SoapVersion == 12 ? 12 : 11;
    const std::string soapType = version == 12 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";
    if (ns.empty()) ns = "http://" + req.get_header_value("Host");
    const std::string op = r.Operation;
    // For operation Ping this opens <PingResponse xmlns="ns">, and Result wraps its value in
    // <PingResult>.
    const std::string open = "<" + op + "Response xmlns=\"" + Escape(ns) + "\">";
    const std::string close = "</" + op + "Response>";
    switch (a.Kind) {
      case TFakeAnswer::TKind::Result:
        res.set_content(Envelope(version, open + "<" + op + "Result>" + Escape(a.Text) + "</" + op + "Result>" + close),
                        soapType);
        break;
      case TFakeAnswer::TKind::ResultXml:
        res.set_content(Envelope(version, open + "<" + op + "Result>" + a.Text + "</" + op + "Result>" + close),
                        soapType);
        break;
      case TFakeAnswer::TKind::NoResult:
        res.set_content(Envelope(version, open + close), soapType);
        break;
      case TFakeAnswer::TKind::Fault: {
        // Version 1.2 faults carry Code soap:Receiver and Reason/Text; version 1.1 faults carry
        // faultcode soap:Server and faultstring.
        std::string fault =
            version == 12 ? "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                            "<soap:Text xml:lang=\"en\">" +
                                Escape(a.Text) + "</soap:Text></soap:Reason><soap:Detail/></soap:Fault>"
                          : "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + Escape(a.Text) +
                                "</faultstring><detail/></soap:Fault>";
        res.status = a.Status;
        res.set_content(Envelope(version, fault), soapType);
        return;
      }
      case TFakeAnswer::TKind::HttpError:
      case TFakeAnswer::TKind::Raw:
        res.status = a.Status;
        // The body goes out exactly as scripted, with no envelope.
        res.set_content(a.Text, a.ContentType.c_str());
        return;
    }
    // Only the three envelope kinds reach here, so their Status (200 from the factories) applies.
    res.status = a.Status;
  }

  void OnGet(const httplib::Request& req, httplib::Response& res) {
    TFakeRequest r = Capture(req);
    Keep(r);
    // The lock stays held while the page is copied into the response, since SetPage may replace it
    // at the same time.
    std::lock_guard g(Lock);
    auto it = Pages.find(r.Path);
    if (it == Pages.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.Status;
    res.set_content(it->second.Body, it->second.ContentType.c_str());
  }
};

TFakeWebService::TFakeWebService(int port, const std::string& bindAddress) : F(std::make_unique<TImpl>()) {
  F->Server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { F->OnPost(req, res); });
  F->Server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { F->OnGet(req, res); });
  // The logger runs after the response is filled, so LogExchange sees the final status and body.
  F->Server.set_logger([this](const httplib::Request& req, const httplib::Response& res) { F->LogExchange(req, res); });
  // Port 0 takes a free port. A given port is kept only when binding succeeds; either failure
  // leaves Port at zero or below.
  if (port == 0) {
    F->Port = F->Server.bind_to_any_port(bindAddress);
  } else {
    F->Port = F->Server.bind_to_port(bindAddress, port) ? port : -1;
  }
  if (F->Port <= 0) throw std::runtime_error("The fake web service cannot listen on " + bindAddress);
  // Ended lets the wait below finish even when listening returns without ever running.
  F->Listener = std::thread([this] {
    F->Server.listen_after_bind();
    F->Ended = true;
  });
  // stop() does nothing until the server runs: wait for it, so that an early Stop() cannot hang.
  while (!F->Server.is_running() && !F->Ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeWebService::~TFakeWebService() { Stop(); }

void TFakeWebService::Stop() {
  {
    std::lock_guard g(F->Lock);
    // Setting Stopping under the lock before notifying keeps a handler about to wait from sleeping
    // out its delay, so stop() and the join are not held up.
    F->Stopping = true;
  }
  F->Wake.notify_all();
  F->Server.stop();
  // The joinable check lets the destructor call Stop again after an explicit Stop.
  if (F->Listener.joinable()) F->Listener.join();
}

int TFakeWebService::Port() const { return F->Port; }
std::string TFakeWebService::Host() const { return "127.0.0.1:" + std::to_string(F->Port); }

// Replaces any earlier standing answer for the same key.
void TFakeWebService::Answer(const std::string& operation, TFakeAnswer answer) {
  std::lock_guard g(F->Lock);
  F->Standing[operation] = std::move(answer);
}

void TFakeWebService::AnswerOnce(const std::string& operation, TFakeAnswer answer) {
  std::lock_guard g(F->Lock);
  F->Once[operation].push_back(std::move(answer));
}

void TFakeWebService::SetPage(const std::string& path, std::string body, int status, std::string contentType) {
  std::lock_guard g(F->Lock);
  F->Pages[path] = {std::move(body), std::move(contentType), status};
}

// Returns a copy, so the caller can inspect it while requests keep arriving.
std::vector<TFakeRequest> TFakeWebService::Requests() const {
  std::lock_guard g(F->Lock);
  return F->Record;
}

void TFakeWebService::ClearRequests() {
  std::lock_guard g(F->Lock);
  F->Record.clear();
}

void TFakeWebService::SetLog(std::function<void(const TFakeRequest&)> log) {
  std::lock_guard g(F->Lock);
  F->Log = std::move(log);
}

void TFakeWebService::SetExchangeLog(std::function<void(const TFakeRequest&, const TFakeReply&)> log) {
  std::lock_guard g(F->Lock);
  F->ExchangeLog = std::move(log);
}

std::string TFakeWebService::FormatRequest(const TFakeRequest& r) {
  // GET /a with Query "x=1", header Host: h and an empty body gives "GET /a?x=1\nHost: h\n\n\n";
  // the "?" appears only when Query is non-empty.
  std::string s = r.Method + " " + r.Path + (r.Query.empty() ? "" : "?" + r.Query) + "\n";
  for (const auto& [n, v] : r.Headers) s += n + ": " + v + "\n";
  s += "\n" + r.Body + "\n";
  return s;
}

}  // namespace zarvo::test
