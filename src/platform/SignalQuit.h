// Ends the Qt event loop cleanly on SIGTERM or SIGINT (systemd's stop, Ctrl-C). The signal
// handler only writes to a pipe; the main thread reads it and quits the application.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace zarvo {

class TSignalQuit : public QObject {
  Q_OBJECT
 public:
  explicit TSignalQuit(QObject* parent = nullptr);
  ~TSignalQuit() override;

 private:
  int FPipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace zarvo
