#include "config/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zarvo {

QTranslator* InstallPortugueseQtTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  // The "qt" catalogue pulls in qtbase and the other modules' files of the same language.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_", folder) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace zarvo
