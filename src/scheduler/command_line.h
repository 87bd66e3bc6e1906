// Command tasks: the command line is split into words with shell-like quoting, placeholders
// are replaced inside the words, and the program is started without a shell. A channel name
// or address therefore always stays inside the one word that named it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::scheduler {

// Splits a command line into words. Blanks and tabs separate words; '…' keeps everything
// literally; "…" keeps everything except that a backslash escapes ", \, $ and `; outside
// quotes a backslash keeps the next character. Quotes join with the text next to them
// (a"b c"d is one word). Fails on an unclosed quote or a trailing lone backslash.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line);

// The values of the placeholders a command may hold.
struct PlaceholderValues {
  std::string self, ip, subfn, capdir, mrl, name, dur, time, date, mux, temp;
};
// Replaces "%self%", "%ip%", "%subfn%", "%capdir%", "%mrl%", "%name%", "%dur%", "%time%",
// "%date%", "%mux%" and "%temp%" in one pass: a replacement is never scanned again, so a
// channel name holding "%self%" stays that text.
std::string SubstitutePlaceholders(std::string_view word, const PlaceholderValues& values);
// Splits and then substitutes word by word; nullopt when the line cannot be split or is empty.
std::optional<std::vector<std::string>> BuildCommand(std::string_view line,
                                                     const PlaceholderValues& values);

// The value of "%capdir%": the folder with a trailing "/" ("./" when empty).
std::string CaptureFolderPlaceholder(std::string_view folder);
// The value of "%ip%": the multicast interface text, or "0.0.0.0" for a proxy "host:port".
std::string InterfacePlaceholder(std::string_view interfaceText);

struct StartResult {
  pid_t pid = -1;
  int error = 0;  // errno of the failed start (ENOENT for a missing program)
};
// Starts words[0] (looked up on PATH when it holds no "/") with the other words as its
// arguments, without a shell and without waiting.
StartResult StartCommand(const std::vector<std::string>& words);
// Collects started commands that have ended (no zombies are left behind).
void ReapFinishedCommands();

}  // namespace strimora::scheduler
