// One copy of the configuration program per user: the first copy listens on a local socket;
// a later copy finds it there, asks it to come to the front and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace zarvo {

class TInstanciaUnica : public QObject {
  Q_OBJECT
 public:
  // The key of the current user's program.
  static QString ChaveDoUsuario();
  explicit TInstanciaUnica(QString chave, QObject* parent = nullptr);

  // True when this is the only copy (it now listens); false when another copy answered, which
  // has been asked to come to the front.
  bool Primeira();

 signals:
  // Another copy asked this one to come to the front.
  void PedidoParaFrente();

 private:
  QString FChave;
  QLocalServer FServidor;
};

}  // namespace zarvo
