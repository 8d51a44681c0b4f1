// Test entry for binaries that get real stop signals: as in the daemons, the signals are
// blocked and watched before any thread exists, and the database client may not act on them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "firebird/FbConnection.h"
#include "platform/SignalQuit.h"

int main(int argc, char** argv) {
  zarvo::TSignalQuit quit;
  zarvo::RefuseClientSignalShutdown();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
