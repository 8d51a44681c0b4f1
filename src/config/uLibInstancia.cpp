#include "config/uLibInstancia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace zarvo {

namespace {
// A folder only this user may add names to: no other account can take the socket's name first.
bool PastaPropria(const QByteArray& pasta) {
  struct stat st {};
  return !pasta.isEmpty() && ::lstat(pasta.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

QString TInstanciaUnica::ChaveDoUsuario() {
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (PastaPropria(runtime)) return QString::fromLocal8Bit(runtime) + QStringLiteral("/ZarvoBackupConfig");
  // Started through pkexec there is no runtime folder: root's own under /run.
  if (::geteuid() == 0) {
    const QByteArray raiz = "/run/zarvo-backup";
    ::mkdir(raiz.constData(), 0700);
    if (PastaPropria(raiz)) return QString::fromLocal8Bit(raiz) + QStringLiteral("/ZarvoBackupConfig");
  }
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
