// FakeWebService: the test web service as a program, for the demo. Listens on loopback,
// answers "0" to every SOAP operation, serves "/BuscaIP.aspx" and logs every request with the
// answer it gave (a "==> STATUS" line, then the body).
//   FakeWebService [--port N] [--log FILE] [--ip ADDRESS]
// --port 0 (the default) takes a free port; the first line on stdout names the host:port.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "support/FakeWebService.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string logFile, ip = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--port" || a == "--log" || a == "--ip") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--port") port = std::atoi(v.c_str());
      if (a == "--log") logFile = v;
      if (a == "--ip") ip = v;
    } else {
      std::cerr << "usage: FakeWebService [--port N] [--log FILE] [--ip ADDRESS]\n";
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for one of them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::ofstream file;
  if (!logFile.empty()) {
    file.open(logFile, std::ios::app);
    if (!file) {
      std::cerr << "cannot open " << logFile << "\n";
      return 1;
    }
  }
  std::ostream& log = logFile.empty() ? std::cout : file;
  std::mutex logLock;

  try {
    zarvo::test::TFakeWebService ws(port);
    ws.SetPage("/BuscaIP.aspx", "<html><body><span id=\"LblIP\">" + ip + "|</span></body></html>");
    ws.SetExchangeLog([&](const zarvo::test::TFakeRequest& r, const zarvo::test::TFakeReply& reply) {
      std::lock_guard g(logLock);
      log << "----\n"
          << zarvo::test::TFakeWebService::FormatRequest(r) << "==> " << reply.Status << "\n"
          << reply.Body << "\n"
          << std::flush;
    });
    std::cout << "FakeWebService listening on " << ws.Host() << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    ws.Stop();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
