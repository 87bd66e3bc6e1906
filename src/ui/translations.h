// The interface language: the program's texts are Russian; "en" installs the English
// translation of the program and Qt's own English texts, "ru" keeps the Russian texts and gives
// Qt's dialogs (file picker, buttons) in Russian too.
#pragma once

#include <QString>

namespace strimora::ui {

// "ru" or "en": the "language" setting, else the user's locale (Russian for ru* and for no
// chosen locale, "C" or "POSIX"; English for every other).
QString InterfaceLanguage();
QString LanguageOfLocale(const QString& localeName);
// Replaces the installed translations with those of `language`; false when the program's
// translation for it was not found (the texts then stay Russian).
bool InstallTranslations(const QString& language);

}  // namespace strimora::ui
