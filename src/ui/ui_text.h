// Texts the user sees, in the interface language: the program's own texts are Russian and an
// installed translation (the "language" setting) gives them in English.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace strimora::ui {

// The one translation context of the program's texts.
inline constexpr const char* kTextContext = "strimora";

inline QString UiText(const char* text) { return QCoreApplication::translate(kTextContext, text); }

}  // namespace strimora::ui
