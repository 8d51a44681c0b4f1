// The one seam for everything modal the configuration program asks of the operator: message
// boxes, questions, file and folder dialogs and pop-up menus. The program shows real Qt
// dialogs (TDialogosQt); tests hand the windows a scripted implementation instead.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace zarvo {

class TDialogos {
 public:
  virtual ~TDialogos() = default;
  // An information message with an OK button.
  virtual void Informa(QWidget* pai, const QString& texto) = 0;
  // An error message with an OK button.
  virtual void Erro(QWidget* pai, const QString& texto) = 0;
  // A confirmation with Yes and No; true for Yes.
  virtual bool Pergunta(QWidget* pai, const QString& texto) = 0;
  // An open-file dialog; nothing when the operator cancels. filtro in Qt's form.
  virtual std::optional<QString> AbreArquivo(QWidget* pai, const QString& titulo, const QString& inicio,
                                             const QString& filtro) = 0;
  // A folder dialog; nothing when the operator cancels.
  virtual std::optional<QString> EscolhePasta(QWidget* pai, const QString& titulo, const QString& inicio) = 0;
  // A pop-up menu at a screen position; the chosen action, or none.
  virtual QAction* EscolheMenu(QMenu* menu, const QPoint& posicao) = 0;
  // A one-line input box; nothing when the operator cancels.
  virtual std::optional<QString> PedeTexto(QWidget* pai, const QString& titulo, const QString& rotulo,
                                           const QString& inicial) = 0;
};

class TDialogosQt : public TDialogos {
 public:
  void Informa(QWidget* pai, const QString& texto) override;
  void Erro(QWidget* pai, const QString& texto) override;
  bool Pergunta(QWidget* pai, const QString& texto) override;
  std::optional<QString> AbreArquivo(QWidget* pai, const QString& titulo, const QString& inicio,
                                     const QString& filtro) override;
  std::optional<QString> EscolhePasta(QWidget* pai, const QString& titulo, const QString& inicio) override;
  QAction* EscolheMenu(QMenu* menu, const QPoint& posicao) override;
  std::optional<QString> PedeTexto(QWidget* pai, const QString& titulo, const QString& rotulo,
                                   const QString& inicial) override;
};

// The title of the program's message boxes.
inline constexpr const char* kTituloAplicacao = "ZarvoBackup";

}  // namespace zarvo
