#include "platform/SignalQuit.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdint>
#include <stdexcept>

#include "platform/StopRequest.h"

namespace zarvo {

namespace {
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}
}  // namespace

TSignalQuit::TSignalQuit(QObject* parent) : QObject(parent) {
  sigset_t set = StopSignals();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw std::runtime_error("Cannot block the stop signals");
  FSignalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  FWakeFd = ::eventfd(0, EFD_CLOEXEC);
  try {
    if (FSignalFd < 0 || FWakeFd < 0) throw std::runtime_error("Cannot watch the stop signals");
    FWatcher = std::thread([this] { Watch(); });
  } catch (...) {
    // Unwatched signals must keep their default action.
    if (FSignalFd >= 0) ::close(FSignalFd);
    if (FWakeFd >= 0) ::close(FWakeFd);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    throw;
  }
}

TSignalQuit::~TSignalQuit() {
  Para();
  ::close(FSignalFd);
  ::close(FWakeFd);
}

namespace {
// The event loop ends as it is, without closing the windows: quit() would first ask each
// window to close, and a window that asks the operator first would hold the stop up.
void SaiDoLaco(QCoreApplication* app) {
  QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
}  // namespace

void TSignalQuit::AplicacaoCriada() {
  if (auto* app = QCoreApplication::instance(); app && StopRequested())
    SaiDoLaco(app);
}

void TSignalQuit::Para() {
  if (!FWatcher.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(FWakeFd, &one, sizeof one);
  FWatcher.join();
}

void TSignalQuit::Watch() {
  pollfd fds[2] = {{FSignalFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    signalfd_siginfo info{};
    bool got = false;
    while (::read(FSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) got = true;
    if (!got) continue;
    RequestStop();
    if (auto* app = QCoreApplication::instance()) SaiDoLaco(app);
  }
}

}  // namespace zarvo
