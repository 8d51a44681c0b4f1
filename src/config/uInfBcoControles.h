// The edit boxes of the properties form that Qt does not have as such: the masked time box
// whose text keeps its colons and blanks ("  :  :  " when blank), the folder and file-name
// boxes with a browse button, the upper-case name box with a typing limit, and the list of
// database locations that always shows the file name.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QValidator>
#include <QWidget>
#include <functional>
#include <optional>

namespace zarvo {

class TTimeEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TTimeEdit(QWidget* parent = nullptr);
  // The text as the mask shows it: "10:00:00", "  :  :  ", "1 :  :  ".
  QString Texto() const { return displayText(); }
  // Any text, as a profile read gives it (blanks around it dropped): a blank time stays blank.
  void SetTexto(const QString& texto);
};

// Upper-cases what is typed and refuses typing beyond a length (text set by the program is
// not cut).
class TValidadorMaiusculas : public QValidator {
  Q_OBJECT
 public:
  TValidadorMaiusculas(int maximo, QObject* parent) : QValidator(parent), FMaximo(maximo) {}
  State validate(QString& input, int& pos) const override;

 private:
  int FMaximo;
};

// Refuses typing beyond a length (text set by the program is not cut).
class TValidadorComprimento : public QValidator {
  Q_OBJECT
 public:
  TValidadorComprimento(int maximo, QObject* parent) : QValidator(parent), FMaximo(maximo) {}
  State validate(QString& input, int&) const override { return input.size() > FMaximo ? Invalid : Acceptable; }

 private:
  int FMaximo;
};

// A list of database locations: one too long for the box is cut in its middle, so that the
// server and the database's file name both stay in sight; the whole location is the tooltip.
class TComboCaminho : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboCaminho(QWidget* parent = nullptr);
  // The current text as the box shows it.
  QString TextoMostrado() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect AreaDoTexto() const;
};

// A line edit with a browse button; the button (or F6 in the box) asks for a folder or file
// through Escolhe, which receives the box's text and gives the choice or nothing.
class TCaixaComBotao : public QWidget {
  Q_OBJECT
 public:
  using TEscolhe = std::function<std::optional<QString>(const QString& atual)>;
  explicit TCaixaComBotao(QWidget* parent = nullptr);
  void SetEscolhe(TEscolhe escolhe) { FEscolhe = std::move(escolhe); }
  QLineEdit* Edit() const { return FEdit; }
  QToolButton* Botao() const { return FBotao; }
  QString text() const { return FEdit->text(); }
  void setText(const QString& t) { FEdit->setText(t); }
  // Opens the dialog now (the browse button, F6 in the box).
  void Procura();

 signals:
  void textChanged(const QString& texto);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* FEdit;
  QToolButton* FBotao;
  TEscolhe FEscolhe;
};

}  // namespace zarvo
