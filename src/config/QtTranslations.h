// Qt's own texts (the standard buttons of the message boxes, the file and folder dialogs) in
// Brazilian Portuguese, as the rest of the program speaks.
#pragma once

class QCoreApplication;
class QTranslator;

namespace zarvo {

// Installs the system Qt's Brazilian Portuguese translation into app, which owns it; null
// (and Qt stays in English) when the translation files are not installed.
QTranslator* InstallPortugueseQtTranslations(QCoreApplication& app);

}  // namespace zarvo
