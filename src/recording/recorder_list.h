// The running background recorders as the scheduler window lists them: each recorder's status
// text (asked over its message channel) becomes one row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strimora::recording {

struct RecorderListRow {
  std::string channelPath;  // the recorder's message channel
  std::string
      channelAndFile;  // "(channel) file", or the file alone when it begins with the channel
  std::string
      sizeAndTime;  // "12 Mb (00:01:10)": a recording without a duration shows no "/00:00:00"
  bool recording = false;  // the status says a recording is running
};

// The row of a status text: "label\t: value" lines in the order state, channel, address, file,
// size. The lines may arrive joined by blanks (the message channel carries no line breaks).
RecorderListRow RecorderRowFromStatus(std::string_view status);
// Asks every running recorder for its status. Waits up to a second for each one that does
// not answer: never call it on the user-interface thread.
std::vector<RecorderListRow> QueryRunningRecorders();
// Asks the recorder on `channelPath` to end its recording; false when it did not answer.
bool CloseRecorder(const std::string& channelPath);

}  // namespace strimora::recording
