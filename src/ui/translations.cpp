/*
 * Chooses the interface language and installs the matching Qt translators. InstallTranslations
 * first removes whatever it installed before. It then loads Qt's own qtbase translation for any
 * language but English, and the program's translation for any language but Russian. The installed
 * translators live in two function-local statics, so each stays alive while it is installed and a
 * later call can remove it.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"

namespace strimora::ui {
namespace {

// Owns the program translator between calls; it is empty when none is installed.
std::unique_ptr<QTranslator>& ProgramTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

std::unique_ptr<QTranslator>& QtTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

void Remove(std::unique_ptr<QTranslator>& translator) {
  // Uninstalls before destroying, so the application never keeps a pointer to a freed translator.
  if (!translator) return;
  QCoreApplication::removeTranslator(translator.get());
  translator.reset();
}

}  // namespace

QString LanguageOfLocale(const QString& localeName) {
  // No locale chosen ("C", "POSIX") keeps the program's own texts.
  if (localeName.isEmpty() || localeName == "C" || localeName == "POSIX") return "ru";
  // Any name starting with "ru" in either case, e.g. "ru_RU", gives Russian; every other name,
  // such as "de_DE", gives English.
  return localeName.startsWith("ru", Qt::CaseInsensitive) ? "ru" : "en";
}

QString InterfaceLanguage() {
  // The stored value is trimmed and lowercased, so " EN " counts as "en"; any other value falls
  // back to the system locale.
  const QString stored = QString::fromStdString(app::ReadStr("language", "")).trimmed().toLower();
  if (stored == "ru" || stored == "en") return stored;
  return LanguageOfLocale(QLocale::system().name());
}

bool InstallTranslations(const QString& language) {
  Remove(ProgramTranslator());
  Remove(QtTranslator());
  // Qt's own texts in the interface language (an English Qt needs none).
  if (language != "en") {
    auto qt = std::make_unique<QTranslator>();
    // A failed load is not reported: Qt's texts then stay untranslated, and the call can still
    // return true.
    if (qt->load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(qt.get());
      QtTranslator() = std::move(qt);
    }
  }
  // Russian needs no program translator because the source texts are Russian.
  if (language == "ru") return true;  // the program's own texts
  auto program = std::make_unique<QTranslator>();
  // Beside the program's files, else beside the running executable (or its share folder).
  const QString exe = QCoreApplication::applicationDirPath();
  const QString folders[] = {QString::fromStdString(app::ResourceFolder("lang")), exe + "/lang",
                             exe + "/../share/strimora/lang"};
  bool loaded = false;
  for (const QString& folder : folders) {
    // The first folder that holds the file wins; each later folder is tried only after a failed
    // load.
    if ((loaded = program->load("strimora_" + language, folder))) break;
  }
  if (!loaded) {
    app::WriteLog("no translation for " + language.toStdString());
    return false;
  }
  QCoreApplication::installTranslator(program.get());
  ProgramTranslator() = std::move(program);
  app::WriteLog("interface language " + language.toStdString());
  return true;
}

}  // namespace strimora::ui
