// Names of recordings: the safe channel-name part, the extension of each mux, the full file
// name in the recording folder, and the checks of that folder before a recording starts.
#pragma once

#include <string>

#include "base/datetime.h"

namespace strimora::recording {

// The longest channel-name part of a file name, in bytes (file names hold at most 255).
inline constexpr size_t kMaxNamePartBytes = 150;

// The channel name as part of a file name: \ / : * ? < > | and the double quote become "_",
// control characters too; a name made only of dots becomes underscores, and the text is cut at
// a character boundary to kMaxNamePartBytes. The result never leaves the folder it is put in.
std::string SafeFileNamePart(const std::string& name);
// "dump.ts" for "dump", "mpg" for "ps", the mux text itself otherwise (lower case).
std::string RecordingExtension(const std::string& mux);
// The recording folder with a trailing "/" ("./" when empty).
std::string NormaliseRecordingFolder(const std::string& folder);
// folder + [prefix + separator] + safe name + "-yyyyMMdd-HHmmss." + extension. The prefix is
// made safe the same way. The record button passes "-" as separator, the menus " - ".
std::string RecordingFileName(const std::string& folder, const std::string& prefix,
                              const std::string& separator, const std::string& channelName,
                              const std::string& mux, base::DateTime when);
// Empty when a file can be written in `folder`; otherwise the message for the user.
std::string CheckRecordingFolder(const std::string& folder);

}  // namespace strimora::recording
