#include "platform/SignalQuit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <stdexcept>

namespace zarvo {

namespace {
// The one write end the async-signal handler may touch.
volatile sig_atomic_t gSignalFd = -1;

void OnSignal(int sig) {
  if (gSignalFd >= 0) {
    char c = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(gSignalFd, &c, 1);
  }
}
}  // namespace

TSignalQuit::TSignalQuit(QObject* parent) : QObject(parent) {
  if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Cannot create the signal pipe");
  gSignalFd = FPipe[1];
  FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
    char buf[16];
    while (::read(FPipe[0], buf, sizeof buf) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

TSignalQuit::~TSignalQuit() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  gSignalFd = -1;
  FNotifier.reset();
  ::close(FPipe[0]);
  ::close(FPipe[1]);
}

}  // namespace zarvo
