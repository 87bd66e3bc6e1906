// Texts the user sees, in the interface language: the program's own texts are Russian and an
// installed translation (the "language" setting) gives them in English.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace strimora::ui {

// The one translation context of the program's texts.
inline constexpr const char* kTextContext = "strimora";

inline QString UiText(const char* text) { return QCoreApplication::translate(kTextContext, text); }
// A text whose English depends on where it stands: QT_TRANSLATE_NOOP3(context, text, place).
struct PlacedText {
  const char* source;
  const char* place;
};
inline QString UiText(PlacedText text) {
  return QCoreApplication::translate(kTextContext, text.source, text.place);
}

}  // namespace strimora::ui
