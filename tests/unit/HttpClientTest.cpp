// The HTTP transport against a small local server on a free loopback port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cloud/CloudResponseInfo.h"
#include "http/HttpClient.h"
#include "http/HttpClientPool.h"
#include "support/Files.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// A loopback server whose routes the tests set; it records the last PUT body.
class TLocalServer {
 public:
  // Routes are registered before binding, so the listener serves them from its first request.
  TLocalServer() {
    FServer.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "yes");
      res.set_content("hello world", "text/plain");
    });
    FServer.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
      res.status = 418;
      res.set_content("short and stout", "text/plain");
    });
    // Runs on a server thread; FLock guards the recorded body and type because the test thread
    // reads them through LastPut and LastContentType.
    FServer.Put("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(FLock);
      FLastPut = req.body;
      FLastContentType = req.get_header_value("Content-Type");
      res.status = 201;
    });
    FServer.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("new", "application/octet-stream");
    });
    FServer.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    });
    // Sleeps 1500 ms, well past the 200 ms time-out that the transport test sets.
    FServer.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // 100000 bytes, above the 1000-byte MaxBodyBytes of the transport test, so the same answer can
    // be refused in memory and accepted into a file.
    FServer.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "text/plain");
    });
    // Binding on the test thread fixes FPort before the constructor returns; only listening moves
    // to FThread, and the loop below waits until it runs so that no request meets a closed port.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop must come before join: listen_after_bind returns only once the server is stopped, so
  // joining first would hang.
  ~TLocalServer() {
    FServer.stop();
    FThread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  std::string LastPut() {
    std::lock_guard lock(FLock);
    return FLastPut;
  }
  std::string LastContentType() {
    std::lock_guard lock(FLock);
    return FLastContentType;
  }

 private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::string FLastPut, FLastContentType;
};

using test::ClosedPort;

// Each test gets a fresh server on a new port and its own temporary folder.
class HttpClientTest : public ::testing::Test {
 protected:
  TLocalServer Server;
  test::TTempDir Dir{"zarvo-http"};
};

// The status message comes from the code alone, header lookup ignores case, and an absent header
// reads as an empty string.
TEST_F(HttpClientTest, AnswersCarryStatusMessageHeadersAndBody) {
  static const struct {
    const char* Path;
    long Status;
    const char* Message;
    const char* Body;
  } cases[] = {
      {"/hello", 200, "OK", "hello world"},
      {"/teapot", 418, "I'm a teapot", "short and stout"},
      {"/missing", 404, "Not Found", "no such thing"},
  };
  THttpClient client;
  for (const auto& c : cases) {
    THttpResponse r = client.Send({"GET", Server.Url(c.Path), {}, "", {}});
    EXPECT_EQ(r.Status, c.Status) << c.Path;
    EXPECT_EQ(r.StatusMessage, c.Message) << c.Path;
    EXPECT_EQ(r.Body, c.Body) << c.Path;
  }
  THttpResponse r = client.Send({"GET", Server.Url("/hello"), {}, "", {}});
  EXPECT_EQ(r.Header("x-test"), "yes");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("X-Absent"), "");
}

TEST_F(HttpClientTest, PutSendsTheBodyAsIs) {
  // The explicit length 9 keeps the embedded NUL; built from the literal alone, the string would
  // end at it.
  const std::string body("bin\0ary\r\n", 9);
  THttpClientPool pool;
  THttpResponse r = pool.Send({"PUT", Server.Url("/echo"), {{"Content-Type", "application/octet-stream"}}, body, {}});
  EXPECT_EQ(r.Status, 201);
  EXPECT_EQ(Server.LastPut(), body);
  EXPECT_EQ(Server.LastContentType(), "application/octet-stream");
}

// With a target path the body goes to the file and r.Body stays empty; the old, longer content
// must be fully replaced, not overwritten in place with its tail left behind.
TEST_F(HttpClientTest, DownloadReplacesAnExistingLongerFile) {
  auto target = Dir / "out.bin";
  test::WriteBytes(target, "a much longer old content");
  THttpClient client;
  THttpResponse r = client.Send({"GET", Server.Url("/file"), {}, "", target});
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "");
  EXPECT_EQ(test::ReadBytes(target), "new");
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

// An error status keeps the body in memory and never touches the target: a missing one is not
// created and an existing one keeps its content.
TEST_F(HttpClientTest, AnErrorAnswerIsNoDownload) {
  static const struct {
    const char* Existing;  // content of the target before, or null for none
  } cases[] = {{nullptr}, {"kept"}};
  THttpClient client;
  for (const auto& c : cases) {
    auto target = Dir / "missing.bin";
    // Both cases share the file name, so it is removed first to start each case from the state it
    // names.
    std::filesystem::remove(target);
    if (c.Existing) test::WriteBytes(target, c.Existing);
    THttpResponse r = client.Send({"GET", Server.Url("/missing"), {}, "", target});
    EXPECT_EQ(r.Status, 404);
    EXPECT_EQ(r.Body, "no such thing");
    EXPECT_EQ(std::filesystem::exists(target), c.Existing != nullptr);
    if (c.Existing) {
      EXPECT_EQ(test::ReadBytes(target), c.Existing);
    }
    // The folder count shows that no partial or temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), c.Existing ? 1 : 0);
  }
}

// A refused connection, a time-out and an oversized body each throw EHttpTransport rather than
// return a response.
TEST_F(HttpClientTest, NoAnswerRaisesATransportError) {
  THttpOptions quick;
  quick.Timeout = 200ms;
  THttpOptions small;
  small.MaxBodyBytes = 1000;
  static const struct {
    const char* What;
    std::string Url;
    THttpOptions Options;
  } cases[] = {
      {"closed port", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", {}},
      {"time-out", Server.Url("/slow"), quick},
      {"answer too large", Server.Url("/big"), small},
  };
  for (const auto& c : cases) {
    THttpClient client(c.Options);
    EXPECT_THROW(client.Send({"GET", c.Url, {}, "", {}}), EHttpTransport) << c.What;
  }
  // Streamed to a file, the size limit does not apply.
  THttpClient client(small);
  EXPECT_EQ(client.Send({"GET", Server.Url("/big"), {}, "", Dir / "big.txt"}).Status, 200);
  EXPECT_EQ(std::filesystem::file_size(Dir / "big.txt"), 100000u);
}

// Everything but letters, digits and - _ . ~ is percent-encoded in upper-case hex, byte by byte of
// the UTF-8 text, so ç becomes %C3%A7; the slash is kept only when KeepSlash is set.
TEST(HttpClient, EscapeKeepsUnreservedCharacters) {
  static const struct {
    const char* Text;
    bool KeepSlash;
    const char* Expected;
  } cases[] = {
      {"a-b_c.d~e", false, "a-b_c.d~e"},
      {"a b/c", false, "a%20b%2Fc"},
      {"a b/c", true, "a%20b/c"},
      {"ç$", false, "%C3%A7%24"},
  };
  for (const auto& c : cases) EXPECT_EQ(THttpClient::Escape(c.Text, c.KeepSlash), c.Expected) << c.Text;
}

// Under a single-byte locale the C library calls the bytes of "ç" (0xC3 0xA7) letters; names
// and prefixes must be escaped by ASCII all the same.
TEST(HttpClient, EscapingDoesNotFollowTheProcessLocale) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // call.
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "pt_BR.ISO-8859-1")) GTEST_SKIP() << "no pt_BR.ISO-8859-1 locale on this machine";
  EXPECT_EQ(THttpClient::Escape("ação", false), "a%C3%A7%C3%A3o");
  EXPECT_EQ(EscapeCloudPath("1-01-seg-ação/ç.fmd", false), "1-01-seg-a%C3%A7%C3%A3o/%C3%A7.fmd");
  // Runs even after a failed EXPECT, since those do not end the test, so the locale is put back
  // for later tests.
  std::setlocale(LC_CTYPE, old.c_str());
}

}  // namespace
}  // namespace zarvo
