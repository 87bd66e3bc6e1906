/*
 * Translates the core's fixed Russian texts for display and lets data pass through. CoreText
 * tries, in turn, an exact match against kWholeTexts, a prefix match against kLeadingTexts, a
 * guide day header, and the count of channels left out of a long list. When none fits, it returns
 * the text unchanged. The static assertions tie each whole text to the core's own constant, so a
 * change on either side fails the build instead of leaving a text untranslated.
 */
#include "ui/core_text.h"

#include <QRegularExpression>
#include <array>
#include <string_view>

#include "channels/channel_table.h"
#include "channels/playlist_loader.h"
#include "guide/guide_display.h"
#include "guide/guide_update.h"
#include "playback/channel_switcher.h"
#include "ui/ui_text.h"

namespace strimora::ui {
namespace {

// Whole texts of the core, listed here so that the translation file carries them; each must
// stay equal to the core's constant.
constexpr std::array kWholeTexts = {
    QT_TRANSLATE_NOOP("strimora", "   Нет информации"),
    QT_TRANSLATE_NOOP("strimora", "Запущено обновление телепрограммы"),
    QT_TRANSLATE_NOOP("strimora", "Телепрограмма не изменилась"),
    QT_TRANSLATE_NOOP("strimora", "Ошибка при обновлении телепрограммы"),
    QT_TRANSLATE_NOOP("strimora", "Ошибка при обновлении списка каналов"),
    QT_TRANSLATE_NOOP("strimora", "Список каналов не изменился"),
    QT_TRANSLATE_NOOP("strimora", "Файл или поток"),
    QT_TRANSLATE_NOOP("strimora", "<настройки по-умолчанию>"),
    QT_TRANSLATE_NOOP("strimora", "Открыть файл"),
};
// Each assertion pins one position of kWholeTexts, so reordering the array means renumbering
// these.
static_assert(guide::kNoGuideInfo == kWholeTexts[0]);
static_assert(std::string_view(guide::kGuideUpdateStarted) == kWholeTexts[1]);
static_assert(std::string_view(guide::kGuideUnchanged) == kWholeTexts[2]);
static_assert(std::string_view(guide::kGuideUpdateFailed) == kWholeTexts[3]);
static_assert(channels::kReloadFailedMessage == kWholeTexts[4]);
static_assert(channels::kReloadUnchangedMessage == kWholeTexts[5]);
static_assert(channels::kEntryZeroName == kWholeTexts[6]);
static_assert(std::string_view(playback::kDefaultSettingsCaption) == kWholeTexts[7]);
static_assert(std::string_view(playback::kOpenFileTitle) == kWholeTexts[8]);

// Core texts followed by data (a folder, a size in "Kb)" or "Mb)"): the beginning is translated,
// the rest kept.
constexpr const char* kLeadingTexts[] = {
    QT_TRANSLATE_NOOP("strimora", "Список каналов успешно обновлён ("),
    QT_TRANSLATE_NOOP("strimora", "Телепрограмма успешно обновлена ("),
    QT_TRANSLATE_NOOP("strimora", "Папка для записи не найдена:\n"),
    QT_TRANSLATE_NOOP("strimora", "Имя папки для записи не должно содержать кавычки:\n"),
    QT_TRANSLATE_NOOP("strimora", "В папку для записи нельзя записать файл:\n"),
};

// The guide's day headers: weekday (capitalised) and month in the genitive, as the core writes
// them.
constexpr const char* kWeekdays[] = {
    QT_TRANSLATE_NOOP("strimora", "Понедельник"), QT_TRANSLATE_NOOP("strimora", "Вторник"),
    QT_TRANSLATE_NOOP("strimora", "Среда"),       QT_TRANSLATE_NOOP("strimora", "Четверг"),
    QT_TRANSLATE_NOOP("strimora", "Пятница"),     QT_TRANSLATE_NOOP("strimora", "Суббота"),
    QT_TRANSLATE_NOOP("strimora", "Воскресенье")};
// The order of these lists is not used: IsOneOf only tests membership. The lists supply the
// translatable words and keep DayHeader from matching arbitrary text.
constexpr const char* kMonthsOf[] = {
    QT_TRANSLATE_NOOP("strimora", "января"),   QT_TRANSLATE_NOOP("strimora", "февраля"),
    QT_TRANSLATE_NOOP("strimora", "марта"),    QT_TRANSLATE_NOOP("strimora", "апреля"),
    QT_TRANSLATE_NOOP("strimora", "мая"),      QT_TRANSLATE_NOOP("strimora", "июня"),
    QT_TRANSLATE_NOOP("strimora", "июля"),     QT_TRANSLATE_NOOP("strimora", "августа"),
    QT_TRANSLATE_NOOP("strimora", "сентября"), QT_TRANSLATE_NOOP("strimora", "октября"),
    QT_TRANSLATE_NOOP("strimora", "ноября"),   QT_TRANSLATE_NOOP("strimora", "декабря")};

// Compares exactly and case-sensitively against each UTF-8 word, so a weekday written in lower
// case is not recognised.
template <size_t N>
bool IsOneOf(const QString& word, const char* const (&words)[N]) {
  for (const char* w : words) {
    if (word == QString::fromUtf8(w)) return true;
  }
  return false;
}

QString DayHeader(const QString& text) {
  // Anchored to the whole text: a leading space, a word, a comma, a day of one or two digits and a
  // second word. For " Среда, 5 марта" the captures are "Среда", "5" and "марта", and only the two
  // words are translated.
  static const QRegularExpression header(R"(^ (\S+), (\d{1,2}) (\S+)$)");
  const QRegularExpressionMatch m = header.match(text);
  if (!m.hasMatch() || !IsOneOf(m.captured(1), kWeekdays) || !IsOneOf(m.captured(3), kMonthsOf))
    return {};
  // The byte arrays live to the end of the function, so the pointers passed to UiText stay valid
  // during the call.
  const QByteArray weekday = m.captured(1).toUtf8();
  const QByteArray month = m.captured(3).toUtf8();
  return QString(" %1, %2 %3")
      .arg(UiText(weekday.constData()), m.captured(2), UiText(month.constData()));
}

QString ChannelsLeftOut(const QString& text) {
  static const QRegularExpression leftOut(
      QString::fromUtf8(R"(^Загружены первые (\d+) каналов, не загружено: (\d+)$)"));
  const QRegularExpressionMatch m = leftOut.match(text);
  if (!m.hasMatch()) return {};
  // The two numbers are carried over exactly as captured, digits only, into the translated
  // pattern.
  return UiText(QT_TRANSLATE_NOOP("strimora", "Загружены первые %1 каналов, не загружено: %2"))
      .arg(m.captured(1), m.captured(2));
}

}  // namespace

QString CoreText(const std::string& text) {
  const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (const char* whole : kWholeTexts) {
    if (text == whole) return UiText(whole);
  }
  for (const char* leading : kLeadingTexts) {
    if (text.starts_with(leading)) {
      // The remainder is cut from the QString by the prefix's length in UTF-16 units; cutting the
      // std::string by that count would misplace the cut, since each Cyrillic letter takes two
      // UTF-8 bytes. For "Папка для записи не найдена:\n/media/rec" the result is the translated
      // prefix followed by "/media/rec".
      return UiText(leading) + shown.mid(QString::fromUtf8(leading).size());
    }
  }
  // An empty result means no match, because both matchers return a non-empty string whenever they
  // match.
  if (QString day = DayHeader(shown); !day.isEmpty()) return day;
  if (QString left = ChannelsLeftOut(shown); !left.isEmpty()) return left;
  return shown;
}

}  // namespace strimora::ui
