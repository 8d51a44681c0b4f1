// The IP service's cycle (TZarvoIP with its TGetIp worker) against the fake web service: what
// is looked up and reported, what "LogIP.log" holds, and when Timer1 runs next. The tick
// handler is called directly; the intervals are injected where the event loop runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <pugixml.hpp>
#include <thread>

#include "common/Md5.h"
#include "ipservice/uZarvoIP.h"
#include "support/FakeWebService.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

const std::string kStamp = "[01/02/2024 10:00:00] ";
const std::string kPagina = "<html><body><span id=\"LblIP\">200.1.2.3|</span></body></html>";

TTimePoint Fixed() { return FromLocal(2024, 2, 1, 10, 0, 0); }

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each pass takes the text up to the next CR LF and moves start past those two bytes, so
  // "a\r\nb\r\n" gives "a" and "b" and leaves start at 6, the text's size.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // Text after the last CR LF is never pushed as a line, so this check is what catches a final
  // line left without CR LF.
  EXPECT_EQ(start, text.size()) << "the last line must end with CR LF";
  return lines;
}

std::vector<std::string> Stamped(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const auto& t : texts) lines.push_back(kStamp + t);
  return lines;
}

// Text of the first element with that local name in a SOAP request.
std::string Element(const std::string& body, const std::string& local) {
  pugi::xml_document doc;
  // A body that does not parse gives "<not xml>", a different value from "<missing>", so a failed
  // check shows which of the two went wrong.
  if (!doc.load_string(body.c_str())) return "<not xml>";
  auto n = doc.find_node([&](pugi::xml_node x) {
    std::string name = x.name();
    auto colon = name.find(':');
    // The name is compared without any namespace prefix, so "soap:contrato" and "contrato" both
    // match "contrato"; find_node returns the first match in document order.
    return (colon == std::string::npos ? name : name.substr(colon + 1)) == local;
  });
  return n ? n.text().get() : "<missing>";
}

// A loopback port that takes connections and never answers: a server gone silent.
class TSilentServer {
 public:
  TSilentServer() {
    // sin_port is left zero by the value-initialised address, so bind takes any free loopback
    // port, and getsockname reads back which one.
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // With a backlog, connections complete in the kernel although nothing ever calls accept, so a
    // client connects and sends but never gets a reply.
    if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(FFd, 8) != 0 ||
        getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("Cannot open the silent server");
    FPort = ntohs(a.sin_port);
  }
  // The constructor throws on any failed step, and then this destructor never runs for that
  // object.
  ~TSilentServer() { close(FFd); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(FPort); }

 private:
  int FFd = -1;
  int FPort = 0;
};

class IpCycle : public ::testing::Test {
 protected:
  test::TTempDir FDir{"zarvo-ip"};
  test::TFakeWebService FFake;

  TZarvoIPOptions Options() {
    TZarvoIPOptions o;
    o.ProgramDir = FDir.Path();
    o.Rede.Host = FFake.Host();
    // The injected clock is fixed, which is why every log line starts with the same constant
    // kStamp.
    o.Now = Fixed;
    return o;
  }
  std::unique_ptr<TZarvoIP> Service() { return std::make_unique<TZarvoIP>(Options()); }

  void WriteIni(const std::string& text) { test::WriteBytes(FDir / "ZarvoIP.ini", text); }
  void WriteContrato(const std::string& contrato) { WriteIni("[TFrmPrincipal]\r\nNROCONTRATO=" + contrato + "\r\n"); }
  // The cycle logs the hash of the INI it last loaded and of the current one, and it reloads the
  // contract only when they differ.
  std::string Md5() { return HashArquivo(FDir / "ZarvoIP.ini"); }
  std::vector<std::string> Log() { return SplitCrLf(test::ReadBytes(FDir / "LogIP.log")); }
  // The fake records every request it gets, so only the SOAP operation "ZarvoIP" is counted as a
  // report.
  std::vector<test::TFakeRequest> Calls(test::TFakeWebService& fake) {
    std::vector<test::TFakeRequest> calls;
    for (auto& r : fake.Requests())
      if (r.Operation == "ZarvoIP") calls.push_back(r);
    return calls;
  }
  std::vector<test::TFakeRequest> Calls() { return Calls(FFake); }

  // A completed cycle for contract 12342024: pIP is pip (an error: starts with it, and the
  // worker logged it too), logged before the contract, and Timer1 waits the long interval.
  void ExpectOutcome(TZarvoIP& ip, const std::string& pip, bool erro) {
    if (erro) {
      // rfind at position 0 is a prefix test: an error's text only has to start with pip, because
      // the rest carries varying detail.
      EXPECT_EQ(ip.pIP().rfind(pip, 0), 0u) << ip.pIP();
    } else {
      EXPECT_EQ(ip.pIP(), pip);
    }
    auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], kStamp + ip.pIP());
    EXPECT_EQ(log.back(), kStamp + "12342024");
    // The line before pIP repeats it only in an error, since the worker has already logged the
    // same text.
    EXPECT_EQ(log[log.size() - 3] == kStamp + ip.pIP(), erro);
    EXPECT_TRUE(ip.Timer1().isActive());
    // 1800000 ms is the 30-minute interval that follows a completed cycle.
    EXPECT_EQ(ip.Timer1().interval(), 1800000);
  }
};

TEST_F(IpCycle, ReportsTheAddressWithBranch1AsSoap12AndLogsTheCycleOnly) {
  FFake.SetPage("/BuscaIP.aspx", kPagina);
  WriteContrato("12342024");
  auto ip = Service();
  ip->Timer1Timer();

  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  // SOAP 1.2 is sent with the application/soap+xml media type, which the next line checks as a
  // prefix so that parameters such as a charset may follow it.
  EXPECT_EQ(calls[0].SoapVersion, 12);
  EXPECT_EQ(calls[0].Header("Content-Type").rfind("application/soap+xml", 0), 0u) << calls[0].Header("Content-Type");
  EXPECT_EQ(Element(calls[0].Body, "contrato"), "12342024");
  EXPECT_EQ(Element(calls[0].Body, "ipfilial"), "200.1.2.3");
  EXPECT_EQ(Element(calls[0].Body, "codfilial"), "1");
  EXPECT_EQ(ip->pIP(), "200.1.2.3");
  const std::string md5 = Md5();
  // mMD5 keeps the hash of the file it loaded, and the next cycle compares the file's current hash
  // against it.
  EXPECT_EQ(ip->mMD5(), md5);
  // First cycle: the previous hash is empty, then come the current hash, the contract, the load
  // notice, the address and the contract again as the cycle's last line.
  EXPECT_EQ(Log(), Stamped({"Inicio", "", md5, "12342024", "Contrato Carregado", "200.1.2.3", "12342024"}));
  EXPECT_TRUE(ip->Timer1().isActive());
  EXPECT_EQ(ip->Timer1().interval(), 1800000);

  // The next cycle replaces the file with its own lines; the unchanged file is not reloaded.
  ip->Timer1Timer();
  EXPECT_EQ(Log(), Stamped({"Inicio", md5, md5, "200.1.2.3", "12342024"}));
  // Skipping the reload does not skip the report: the contract already in memory is sent again.
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(IpCycle, PageOutcomes) {
  // Copied into a std::string so that the cases below can append to it with +.
  const std::string semIP = kSemIP;
  const struct {
    const char* Name;
    std::string Page;
    int Status;
    bool Reported;
    std::string PIP;  // exact, or the start of it for an error
    bool Erro;        // the worker logs the error itself too
  } cases[] = {
      {"address", kPagina, 200, true, "200.1.2.3", false},
      {"no marker", "<html><span>200.1.2.3|</span></html>", 200, false, semIP, false},
      {"bar before the marker", "a|b<span id=\"LblIP\">200.1.2.3|</span>", 200, false, semIP, false},
      {"no bar", "<span id=\"LblIP\">200.1.2.3</span>", 200, false, semIP, false},
      {"HTTP error", kPagina, 404, false, semIP + "\rHTTP error 404", true},
      {"page over 1 MiB", std::string(1u << 20, ' ') + kPagina, 200, false, semIP + "\r", true},
  };
  // Each case gets its own fake service and its own TZarvoIP, so Calls(fake) counts only that
  // case's report; the log file is shared, but ExpectOutcome reads only its last lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TFakeWebService fake;
    fake.SetPage("/BuscaIP.aspx", c.Page, c.Status);
    WriteContrato("12342024");
    TZarvoIPOptions o = Options();
    o.Rede.Host = fake.Host();
    TZarvoIP ip(o);
    ip.Timer1Timer();

    // Only a page with the LblIP marker and a bar after it leads to a report; every other page
    // ends with kSemIP and no SOAP call.
    EXPECT_EQ(Calls(fake).size(), c.Reported ? 1u : 0u);
    ExpectOutcome(ip, c.PIP, c.Erro);
  }
}

TEST_F(IpCycle, ReportOutcomesAllEndTheCycleAndWaitForTheLongInterval) {
  const std::string semIP = kSemIP;
  const struct {
    const char* Name;
    test::TFakeAnswer Answer;
    std::string PIP;
    bool Erro;
  } cases[] = {
      {"recorded", test::TFakeAnswer::Result("0"), "200.1.2.3", false},
      {"refused", test::TFakeAnswer::Result("1"), kIPNaoGravado, false},
      {"fault", test::TFakeAnswer::Fault("Servidor indisponível"), semIP + "\rServidor indisponível", true},
      {"HTTP error", test::TFakeAnswer::HttpError(503), semIP + "\r", true},
      {"time-out", test::TFakeAnswer::Result("0").After(30s), semIP + "\r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TFakeWebService fake;
    fake.SetPage("/BuscaIP.aspx", kPagina);
    fake.Answer("ZarvoIP", c.Answer);
    WriteContrato("12342024");
    TZarvoIPOptions o = Options();
    o.Rede.Host = fake.Host();
    // SOAP timings are cut to 1000 each so that the answer delayed by 30s ends the call long
    // before the fake would answer.
    o.Rede.Soap = {1000, 1000, 1000};
    TZarvoIP ip(o);
    ip.Timer1Timer();
    fake.Stop();

    EXPECT_EQ(Calls(fake).size(), 1u);  // never retried within the cycle
    ExpectOutcome(ip, c.PIP, c.Erro);
  }
}

// The silent server accepts the connection but never answers, so only PageTimeout can end the page
// fetch.
TEST_F(IpCycle, SilentPageServerIsGivenUpAfterThePageTimeout) {
  TSilentServer silent;
  WriteContrato("12342024");
  TZarvoIPOptions o = Options();
  o.Rede.Host = silent.Host();
  o.Rede.PageTimeout = 1s;
  TZarvoIP ip(o);
  ip.Timer1Timer();
  // The message after kSemIP and the CR varies, so only the prefix is checked.
  EXPECT_EQ(ip.pIP().rfind(std::string(kSemIP) + "\r", 0), 0u) << ip.pIP();
  EXPECT_EQ(ip.Timer1().interval(), 1800000);
}

// The address holds every XML special character and the sequence "]]>"; parsing the request back
// to the raw text shows it was escaped as element text.
TEST_F(IpCycle, AddressIsSentAsEscapedText) {
  FFake.SetPage("/BuscaIP.aspx", "<span id=\"LblIP\">1.2.3.4<&>\"']]>|");
  WriteContrato("12342024");
  auto ip = Service();
  ip->Timer1Timer();
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Element(calls[0].Body, "ipfilial"), "1.2.3.4<&>\"']]>");
}

TEST_F(IpCycle, NoContractMeansNoNetworkEveryCycle) {
  FFake.SetPage("/BuscaIP.aspx", kPagina);
  const struct {
    const char* Name;
    std::string Ini;
  } cases[] = {
      {"packaged sample", test::ReadBytes(test::SourceDir() / "packaging" / "ZarvoIP.ini")},
      {"empty value", "[TFrmPrincipal]\r\nNROCONTRATO=\r\n"},
      {"blank value", "[TFrmPrincipal]\r\nNROCONTRATO=   \r\n"},
      {"no key", "[TFrmPrincipal]\r\nOUTRA=1\r\n"},
      {"other section", "[Outra]\r\nNROCONTRATO=12342024\r\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteIni(c.Ini);
    auto ip = Service();
    // Two cycles per case show that the missing contract is reported again on each cycle, with the
    // long interval each time.
    for (int cycle = 0; cycle < 2; ++cycle) {
      ip->Timer1Timer();
      EXPECT_EQ(Log().back(), kStamp + "Contrato não definido!");
      EXPECT_EQ(ip->Timer1().interval(), 1800000);
    }
    // FFake is shared by all the cases, so an empty list means that not even the page was fetched
    // in any of them.
    EXPECT_TRUE(FFake.Requests().empty());
  }
}

TEST_F(IpCycle, ChangedContractIsPickedUpAtTheNextCycle) {
  FFake.SetPage("/BuscaIP.aspx", kPagina);
  WriteContrato("12342024");
  auto ip = Service();
  ip->Timer1Timer();
  // New contents give a new hash, so the next cycle reloads the file and sends the new contract.
  WriteContrato("56782023");
  ip->Timer1Timer();
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(Element(calls[0].Body, "contrato"), "12342024");
  EXPECT_EQ(Element(calls[1].Body, "contrato"), "56782023");
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), kStamp + "Contrato Carregado"), log.end());
  EXPECT_EQ(log.back(), kStamp + "56782023");

  // Emptied in the file: no contract from the next cycle on.
  WriteContrato("");
  ip->Timer1Timer();
  EXPECT_EQ(Log().back(), kStamp + "Contrato não definido!");
  EXPECT_EQ(Calls().size(), 2u);
}

// Without the INI, each cycle logs only its start and the empty previous hash, then retries after
// 1000 ms.
TEST_F(IpCycle, MissingFileKeepsTheShortIntervalUntilItAppears) {
  FFake.SetPage("/BuscaIP.aspx", kPagina);
  auto ip = Service();
  for (int cycle = 0; cycle < 2; ++cycle) {
    ip->Timer1Timer();
    EXPECT_EQ(Log(), Stamped({"Inicio", ""}));
    EXPECT_TRUE(ip->Timer1().isActive());
    EXPECT_EQ(ip->Timer1().interval(), 1000);
  }
  EXPECT_TRUE(FFake.Requests().empty());
  WriteContrato("12342024");
  ip->Timer1Timer();
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(ip->Timer1().interval(), 1800000);

  // Deleted after a complete cycle: each cycle ends early, the 30-minute interval stays, and
  // the contract in memory is used again once the file is back unchanged.
  const std::string md5 = Md5();
  std::filesystem::remove(FDir / "ZarvoIP.ini");
  ip->Timer1Timer();
  // The previous hash is logged and the cycle stops there: there is no current hash to compare
  // while the file is missing.
  EXPECT_EQ(Log(), Stamped({"Inicio", md5}));
  EXPECT_EQ(ip->Timer1().interval(), 1800000);
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(IpCycle, FailedLookupStepStillLeavesTheTimerRunning) {
  WriteContrato("12342024");
  auto ip = Service();
  // SetBuscaIP replaces the lookup step; a throwing step stands for a worker that could not run.
  ip->SetBuscaIP([](const std::string&, std::string&, TLogIP&) { throw std::runtime_error("no thread"); });
  ip->Timer1Timer();
  EXPECT_TRUE(ip->Timer1().isActive());
  // No cycle has finished yet, so the short 1000 ms retry stays.
  EXPECT_EQ(ip->Timer1().interval(), 1000);
  // The log stops after the load notice, with neither the address nor the closing contract line.
  EXPECT_EQ(Log(), Stamped({"Inicio", "", Md5(), "12342024", "Contrato Carregado"}));

  ip->SetBuscaIP([](const std::string&, std::string& pIP, TLogIP&) { pIP = "200.1.2.3"; });
  ip->Timer1Timer();
  EXPECT_EQ(ip->Timer1().interval(), 1800000);
  ip->SetBuscaIP([](const std::string&, std::string&, TLogIP&) { throw std::runtime_error("no thread"); });
  ip->Timer1Timer();
  EXPECT_TRUE(ip->Timer1().isActive());
  // Once a cycle has completed, a later failed lookup keeps the long interval.
  EXPECT_EQ(ip->Timer1().interval(), 1800000);
}

// Timer1 on a running event loop, with short intervals standing in for one second and 30
// minutes: retried while the file is missing, then one report per interval.
TEST_F(IpCycle, TimerDrivesTheCyclesOnTheEventLoop) {
  FFake.SetPage("/BuscaIP.aspx", kPagina);
  TZarvoIPOptions o = Options();
  o.IntervaloInicial = 20ms;
  o.IntervaloCiclo = 100ms;
  TZarvoIP ip(o);
  // Events are pumped for up to 10 ms at a time, with a 1 ms sleep between rounds, for at most 30
  // s; the final done() gives a condition met on the last round its due result.
  auto spinUntil = [](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(1ms);
    }
    return done();
  };
  // The log appears with no direct call to Timer1Timer, so the timer is already running once the
  // service is built.
  ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(FDir / "LogIP.log"); }));
  EXPECT_EQ(ip.Timer1().interval(), 20);
  WriteContrato("12342024");
  // Three reports mean that at least two further 100 ms cycles followed the first report.
  ASSERT_TRUE(spinUntil([&] { return Calls().size() >= 3; }));
  EXPECT_EQ(ip.Timer1().interval(), 100);
}

TEST_F(IpCycle, ALogThatCannotBeWrittenStillLetsTheAddressBeReported) {
  FFake.SetPage("/BuscaIP.aspx", kPagina);
  WriteContrato("12342024");
  // A directory in the log's place: every write of the log fails.
  std::filesystem::create_directories(FDir / "LogIP.log");
  auto ip = Service();
  ip->Timer1Timer();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(ip->pIP(), "200.1.2.3");
  EXPECT_TRUE(ip->Timer1().isActive());
  EXPECT_EQ(ip->Timer1().interval(), 1800000);
}

}  // namespace
}  // namespace zarvo
