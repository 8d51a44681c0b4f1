// The configuration program's dialog seam answered by a script: every message is recorded,
// and questions, file and folder dialogs and pop-up menus take their answers from queues
// (a question without a scripted answer fails the test and answers No).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <deque>
#include <string>
#include <vector>

#include "config/uLibDialogos.h"

namespace zarvo::test {

class TScriptedDialogs : public TDialogos {
 public:
  struct TMessage {
    std::string Kind;  // "info", "error", "question", "file", "folder", "menu"
    std::string Text;
  };

  std::vector<TMessage> Messages;
  std::deque<bool> Answers;
  std::deque<std::optional<QString>> Files;
  std::deque<std::optional<QString>> Folders;
  std::deque<QString> MenuChoices;
  std::vector<QString> FileStarts;
  std::vector<QString> FolderStarts;

  void Informa(QWidget*, const QString& texto) override { Messages.push_back({"info", texto.toStdString()}); }
  void Erro(QWidget*, const QString& texto) override { Messages.push_back({"error", texto.toStdString()}); }
  bool Pergunta(QWidget*, const QString& texto) override {
    Messages.push_back({"question", texto.toStdString()});
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << texto.toStdString();
      return false;
    }
    bool a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::optional<QString> AbreArquivo(QWidget*, const QString& titulo, const QString& inicio, const QString&) override {
    Messages.push_back({"file", titulo.toStdString()});
    FileStarts.push_back(inicio);
    return Next(Files);
  }
  std::optional<QString> EscolhePasta(QWidget*, const QString& titulo, const QString& inicio) override {
    Messages.push_back({"folder", titulo.toStdString()});
    FolderStarts.push_back(inicio);
    return Next(Folders);
  }
  QAction* EscolheMenu(QMenu* menu, const QPoint&) override {
    Messages.push_back({"menu", ""});
    if (MenuChoices.empty()) return nullptr;
    QString escolha = MenuChoices.front();
    MenuChoices.pop_front();
    for (QAction* a : menu->actions())
      if (a->text() == escolha) return a;
    return nullptr;
  }

  std::deque<std::optional<QString>> Texts;
  std::optional<QString> PedeTexto(QWidget*, const QString& titulo, const QString& rotulo, const QString&) override {
    Messages.push_back({"input", titulo.toStdString() + "|" + rotulo.toStdString()});
    return Next(Texts);
  }

  // The texts of the messages of one kind, in order.
  std::vector<std::string> Of(const std::string& kind) const {
    std::vector<std::string> r;
    for (const auto& m : Messages)
      if (m.Kind == kind) r.push_back(m.Text);
    return r;
  }

 private:
  static std::optional<QString> Next(std::deque<std::optional<QString>>& q) {
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
};

}  // namespace zarvo::test
