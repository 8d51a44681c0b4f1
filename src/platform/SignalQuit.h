// Ends the Qt event loop cleanly on SIGTERM or SIGINT (systemd's stop, Ctrl-C). The signals
// are blocked in every thread (the mask is inherited, so create this before any thread) and
// read from a signalfd by a thread of their own: no library handler can take them over, and
// a busy main thread still hears them. A signal requests the stop (StopRequest.h) at once and
// quits the application when the main thread is back in its event loop.
#pragma once

#include <QObject>
#include <thread>

namespace zarvo {

class TSignalQuit : public QObject {
  Q_OBJECT
 public:
  explicit TSignalQuit(QObject* parent = nullptr);
  ~TSignalQuit() override;

  // Call once the application object exists: a signal that came before it still quits it.
  void AplicacaoCriada();
  // Stops watching (before the application object goes); the signals stay blocked.
  void Para();

 private:
  void Watch();

  int FSignalFd = -1;
  int FWakeFd = -1;  // eventfd that ends the watcher
  std::thread FWatcher;
};

}  // namespace zarvo
