/*
 * Lists the running background recorders for the scheduler window. It sends each recorder channel
 * a "Status" text query and turns the answer into a row; CloseRecorder sends the close message to
 * one channel. The status text is parsed by its five labels, searched in a fixed order, so a
 * missing or out-of-order label leaves its value empty instead of taking another line's text.
 */
#include "recording/recorder_list.h"

#include <array>

#include "platform/message_channel.h"
#include "recording/background_recorder.h"

namespace strimora::recording {
namespace {

// How long each recorder is given to answer, in milliseconds.
constexpr int kAnswerMs = 1000;
constexpr std::array<std::string_view, 5> kLabels = {"Статус", "Канал", "Адрес", "Файл", "Размер"};

// The values of the status lines, found by their labels in order; a missing label leaves its
// value empty.
std::array<std::string, kLabels.size()> StatusValues(std::string_view status) {
  std::array<std::string, kLabels.size()> values;
  std::array<size_t, kLabels.size()> starts{};
  std::array<size_t, kLabels.size()> labelAt{};
  size_t from = 0;
  for (size_t i = 0; i < kLabels.size(); ++i) {
    const std::string marker = std::string(kLabels[i]) + "\t: ";
    // Each search starts after the previous label that was found, so labels are matched only in
    // their listed order.
    labelAt[i] = status.find(marker, from);
    if (labelAt[i] == std::string_view::npos) {
      starts[i] = std::string_view::npos;
      // A missing label does not move `from`, so the next label is still searched from the last
      // one found.
      continue;
    }
    starts[i] = labelAt[i] + marker.size();
    from = starts[i];
  }
  for (size_t i = 0; i < kLabels.size(); ++i) {
    if (starts[i] == std::string_view::npos) continue;
    size_t end = status.size();
    for (size_t next = i + 1; next < kLabels.size(); ++next) {
      if (starts[next] == std::string_view::npos) continue;
      // The value ends one byte before the next label that was found. In "Канал\t: A\nАдрес\t: x"
      // that byte is the "\n", so the channel value is "A" without the break.
      end = labelAt[next] > 0 ? labelAt[next] - 1 : 0;  // the line break (or blank) before it
      break;
    }
    // When that end lies at or before the start, the value is empty.
    values[i] = std::string(status.substr(starts[i], end > starts[i] ? end - starts[i] : 0));
  }
  return values;
}

void EraseAll(std::string& text, std::string_view part) {
  // After an erase the search restarts at the same position, so text moved into that place by the
  // erase is checked too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

}  // namespace

RecorderListRow RecorderRowFromStatus(std::string_view status) {
  const auto values = StatusValues(status);
  const std::string& channel = values[1];
  const std::string& file = values[3];
  RecorderListRow row;
  row.recording = values[0].find("Идёт запись") != std::string::npos;
  // A channel "News" with the file "News-….ts" shows the file alone; otherwise "(News) /rec/x.ts".
  // An empty channel matches every file.
  row.channelAndFile = file.starts_with(channel) ? file : "(" + channel + ") " + file;
  row.sizeAndTime = values[4];
  // "12 Mb (00:01:10/00:00:00)" becomes "12 Mb (00:01:10)".
  EraseAll(row.sizeAndTime, "/00:00:00");
  return row;
}

std::vector<RecorderListRow> QueryRunningRecorders() {
  platform::WindowMessage query;
  query.kind = platform::MessageKind::QueryText;
  query.text = "Status";
  std::vector<RecorderListRow> rows;
  for (const std::string& channel : RecorderChannels()) {
    const auto status = platform::SendToChannel(channel, query, kAnswerMs);
    if (!status) continue;  // ended between the listing and the question
    RecorderListRow row = RecorderRowFromStatus(*status);
    // The path is kept on the row so that CloseRecorder can later reach the same recorder.
    row.channelPath = channel;
    rows.push_back(std::move(row));
  }
  return rows;
}

bool CloseRecorder(const std::string& channelPath) {
  platform::WindowMessage close;
  close.kind = platform::MessageKind::Close;
  // Any answer counts as success; only a missing answer within kAnswerMs gives false.
  return platform::SendToChannel(channelPath, close, kAnswerMs).has_value();
}

}  // namespace strimora::recording
