// A loopback HTTP proxy in front of a real peer that can refuse chosen requests, so that
// tests can make one transfer fail while everything else reaches the real service; hold one
// request until the test lets it go (to kill or stop a program at that moment); and keep the
// order in which requests began and ended.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::test {

class TFaultProxy {
 public:
  // Answers 500 instead of forwarding when Refuse(method, path) is true.
  using TRefuse = std::function<bool(const std::string& method, const std::string& path)>;

  TFaultProxy(std::string host, int port) : FHost(std::move(host)), FPort(port) {
    FServer.set_payload_max_length(64u << 20);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Forward(req, res); };
    FServer.Get(".*", handler);
    FServer.Put(".*", handler);
    FServer.Delete(".*", handler);
    FServer.Post(".*", handler);
    FServer.Options(".*", handler);
    FListenPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TFaultProxy() {
    Release();
    FServer.stop();
    FThread.join();
  }
  TFaultProxy(const TFaultProxy&) = delete;
  TFaultProxy& operator=(const TFaultProxy&) = delete;

  int Port() const { return FListenPort; }
  void SetRefuse(TRefuse r) {
    std::lock_guard lock(FLock);
    FRefuse = std::move(r);
  }
  int Refused() const { return FRefused; }
  // What a refusal answers (500 by default), with a Retry-After header when one is given.
  void SetRefusal(int status, std::string retryAfter = "") {
    std::lock_guard lock(FLock);
    FRefusalStatus = status;
    FRetryAfter = std::move(retryAfter);
  }

  // The first request for which Hold(method, path, headers) is true waits in the proxy until
  // Release (or the proxy's end) and is then dropped (503, never forwarded) or, without drop,
  // forwarded late; later ones pass.
  using THold = std::function<bool(const std::string& method, const std::string& path, const httplib::Headers&)>;
  void SetHold(THold h, bool drop = true) {
    std::lock_guard lock(FLock);
    FHold = std::move(h);
    FDrop = drop;
    FHeld.clear();
    FReleased = false;
  }
  // Waits until a request is being held; its path, or empty on time-out.
  std::string WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FLock);
    FHeldCv.wait_for(lock, timeout, [&] { return !FHeld.empty(); });
    return FHeld;
  }
  void Release() {
    std::lock_guard lock(FLock);
    FReleased = true;
    FHeldCv.notify_all();
  }
  // Changes the bytes of a request on its way to the service, or of an answer on its way
  // back (a damaged transfer); the headers stay as they were.
  using TTamper = std::function<void(const std::string& method, const std::string& path, std::string& body)>;
  void SetTamper(TTamper request, TTamper answer) {
    std::lock_guard lock(FLock);
    FTamperRequest = std::move(request);
    FTamperAnswer = std::move(answer);
  }

  // "> METHOD path" when a request arrives, "< METHOD path STATUS" when its answer went back;
  // a copy request shows as "COPY".
  std::vector<std::string> Events() {
    std::lock_guard lock(FLock);
    return FEvents;
  }

 private:
  void Forward(const httplib::Request& req, httplib::Response& res) {
    const std::string method = req.has_header("x-ms-copy-source") ? "COPY" : req.method;
    {
      std::unique_lock lock(FLock);
      FEvents.push_back("> " + method + " " + req.path);
      if (FHold && FHeld.empty() && FHold(req.method, req.path, req.headers)) {
        FHeld = req.path;
        FHeldCv.notify_all();
        FHeldCv.wait(lock, [&] { return FReleased; });
        if (FDrop) {
          // The held request never reaches the service: its sender was killed or stopped.
          res.status = 503;
          FEvents.push_back("< " + method + " " + req.path + " dropped");
          return;
        }
      }
    }
    Answer(req, res);
    std::lock_guard lock(FLock);
    FEvents.push_back("< " + method + " " + req.path + " " + std::to_string(res.status));
  }

  void Answer(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(FLock);
      if (FRefuse && FRefuse(req.method, req.path)) {
        ++FRefused;
        res.status = FRefusalStatus;
        if (!FRetryAfter.empty()) res.set_header("Retry-After", FRetryAfter);
        res.set_content("refused by the test proxy", "text/plain");
        return;
      }
    }
    httplib::Client client(FHost, FPort);
    httplib::Headers headers;
    for (const auto& [k, v] : req.headers)
      if (k != "Host" && k != "Content-Length" && k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" &&
          k != "LOCAL_PORT")
        headers.emplace(k, v);
    std::string target = req.target.empty() ? req.path : req.target;
    httplib::Request out;
    out.method = req.method;
    out.path = target;
    out.headers = headers;
    out.body = req.body;
    TTamper tamperAnswer;
    {
      std::lock_guard lock(FLock);
      if (FTamperRequest) FTamperRequest(req.method, req.path, out.body);
      tamperAnswer = FTamperAnswer;
    }
    auto r = client.send(out);
    if (!r) {
      res.status = 502;
      return;
    }
    res.status = r->status;
    for (const auto& [k, v] : r->headers)
      if (k != "Content-Length" && k != "Transfer-Encoding") res.set_header(k, v);
    res.body = r->body;
    if (tamperAnswer) tamperAnswer(req.method, req.path, res.body);
  }

  std::string FHost;
  int FPort;
  httplib::Server FServer;
  int FListenPort = 0;
  std::thread FThread;
  std::mutex FLock;
  TRefuse FRefuse;
  std::atomic<int> FRefused{0};
  int FRefusalStatus = 500;
  std::string FRetryAfter;
  TTamper FTamperRequest, FTamperAnswer;
  THold FHold;
  std::string FHeld;
  bool FReleased = false;
  bool FDrop = true;
  std::condition_variable FHeldCv;
  std::vector<std::string> FEvents;
};

}  // namespace zarvo::test
