// A properties form on a temporary program folder, driven with keys and clicks; its dialogs
// answered by a script and its restart-task command recorded instead of started.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "common/ConfigFile.h"
#include "config/uInfBco.h"
#include "gui/WidgetLookup.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace zarvo::test {

class ConfigFormTest : public ::testing::Test {
 protected:
  struct TStarted {
    std::string Program;
    std::vector<std::string> Args;
  };

  TTempDir FDir{"zarvo-config"};
  TScriptedDialogs FDialogs;
  std::vector<TStarted> FStarted;
  std::unique_ptr<TFrmInfBco> F;

  std::filesystem::path Ini() const { return FDir / "ZarvoBackup.ini"; }
  void WriteIni(const std::string& text) { WriteBytes(Ini(), text); }
  void Marker(const char* name) { WriteBytes(FDir / name, ""); }

  void Open() {
    WriteBytes(FDir / "ZarvoSettings.ini", ReadBytes(SourceDir() / "packaging" / "ZarvoSettings.ini"));
    TOpcoesConfig o;
    o.ProgramDir = FDir.Path();
    o.Settings = std::make_shared<TSettings>(FDir / "ZarvoSettings.ini");
    o.Dialogos = &FDialogs;
    o.Now = [] { return FromLocal(2026, 12, 9, 15, 30, 0); };
    o.Inicia = [this](const std::string& p, const std::vector<std::string>& a) { FStarted.push_back({p, a}); };
    F = std::make_unique<TFrmInfBco>(std::move(o));
    F->show();
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    QApplication::processEvents();
  }
  void TearDown() override {
    F.reset();
    QApplication::processEvents();
  }

  // A control of the properties form (or of a window it holds), by its object name.
  template <class T>
  T* Control(const char* name, std::source_location where = std::source_location::current()) const {
    return Widget<T>(F.get(), name, where);
  }
  // The form's shared container: its table, its cursor and the cloud logger's hook.
  TFrmLib& Lib(std::source_location where = std::source_location::current()) const {
    return *Control<TFrmLib>("FrmLib", where);
  }

  QWidget* Focus() const { return QApplication::focusWidget(); }
  // The control that has the focus, by name (a folder box's line edit answers for its box).
  std::string FocusName() const {
    QWidget* f = Focus();
    if (!f) return "";
    if (f->objectName().isEmpty() && f->parentWidget()) f = f->parentWidget();
    return f->objectName().toStdString();
  }
  // A key as the operator presses it: to whatever has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = Focus() ? Focus() : F.get();
    QTest::keyClick(target, key, mods);
    QApplication::processEvents();
  }
  void Type(QWidget* w, const QString& text) {
    w->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(w, text);
  }
  void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton);
    QApplication::processEvents();
  }
  // Replaces a masked time box's content as typed.
  void TypeTime(TTimeEdit* t, const QString& text) {
    t->setFocus();
    t->selectAll();
    QTest::keyClick(t, Qt::Key_Delete);
    t->home(false);
    QTest::keyClicks(t, text);
  }

  std::string IniText() const { return ReadBytes(Ini()); }
  TTblBanco ReadBack() const {
    TTblBanco t;
    t.Recreate();
    LerBancos(IniText(), t);
    return t;
  }
  bool InEditState() const {
    return Control<QWidget>("PnlBackup")->isVisible() && Control<QPushButton>("BtnGrava")->isEnabled();
  }
};

}  // namespace zarvo::test
