#include "config/uLibInstancia.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace zarvo {

QString TInstanciaUnica::ChaveDoUsuario() {
  // The user's own runtime folder when there is one, so that no other user can hold the name.
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QString::fromLocal8Bit(runtime) + QStringLiteral("/ZarvoBackupConfig");
  return QStringLiteral("ZarvoBackupConfig-%1").arg(::getuid());
}

TInstanciaUnica::TInstanciaUnica(QString chave, QObject* parent) : QObject(parent), FChave(std::move(chave)) {
  connect(&FServidor, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = FServidor.nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().contains("frente")) emit PedidoParaFrente();
        s->disconnectFromServer();
      });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

bool TInstanciaUnica::Primeira() {
  QLocalSocket outra;
  outra.connectToServer(FChave);
  if (outra.waitForConnected(1000)) {
    outra.write("frente\n");
    outra.waitForBytesWritten(1000);
    outra.waitForDisconnected(1000);
    return false;
  }
  // Nobody answers: a socket left by a copy that ended abruptly is stale.
  QLocalServer::removeServer(FChave);
  FServidor.setSocketOptions(QLocalServer::UserAccessOption);
  // A copy that cannot listen still runs: refusing the operator his program would be worse
  // than a second copy going unnoticed.
  FServidor.listen(FChave);
  return true;
}

}  // namespace zarvo
