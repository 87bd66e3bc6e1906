/*
 * Holds the process arguments in one file-level vector and answers switch queries against it,
 * along with the help and version requests for the terminal. SetArguments has to run before the
 * other queries, because every lookup except the vector-taking SwitchIndex reads the stored copy.
 */
#include "app/switches.h"

#include "app/profile.h"
#include "base/text.h"

namespace strimora::app {
namespace {
std::vector<std::string> gArgs;
}

void SetArguments(std::vector<std::string> args) { gArgs = std::move(args); }
const std::vector<std::string>& Arguments() { return gArgs; }

// Scans the whole list instead of stopping at the first hit, so a repeated switch resolves to its
// last occurrence. The 1-based result leaves 0 free to mean absent.
int SwitchIndex(const std::vector<std::string>& args, std::string_view name) {
  int found = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (base::EqualsNoCase(args[i], name)) found = static_cast<int>(i) + 1;
  }
  return found;
}

int SwitchIndex(std::string_view name) { return SwitchIndex(gArgs, name); }

bool HasSwitch(std::string_view name) { return SwitchIndex(name) > 0; }

std::string SwitchValue(std::string_view name) {
  const int index = SwitchIndex(name);
  // The 1-based index is also the 0-based slot of the next argument: with {"/ch", "5"}, "/ch"
  // gives 1 and gArgs[1] is "5". A switch given as the last argument yields an index equal to the
  // size, so the result is empty.
  if (index <= 0 || static_cast<size_t>(index) >= gArgs.size()) return {};
  return gArgs[static_cast<size_t>(index)];
}

std::string FirstArgument() { return gArgs.empty() ? std::string() : gArgs[0]; }

}  // namespace strimora::app

namespace strimora::app {

InfoRequest DetectInfoRequest(const std::vector<std::string>& args) {
  if (args.empty()) return InfoRequest::None;
  const std::string& first = args.front();
  // Only the first argument is examined, and it is compared case-sensitively, unlike the switch
  // lookups above.
  if (first == "--help" || first == "-h" || first == "/?" || first == "-?") {
    return InfoRequest::Usage;
  }
  if (first == "--version" || first == "-v") return InfoRequest::Version;
  return InfoRequest::None;
}

std::string UsageText() {
  return std::string("Usage: strimora [file or address] [switches]\n") +
         "  /fs или /fs N - развернуть на полный экран (N-ный монитор)\n"
         "  /ch N - включить N-ный канал\n"
         "  /agent - запустить в режиме ожидания\n"
         "  /tray, /cfg, /nosplash, /pd FOLDER, /close [/restart]\n"
         "  --help, --version\n";
}

std::string VersionText() {
#ifdef STRIMORA_VERSION
  return std::string(kProductName) + " " + STRIMORA_VERSION + "\n";
#else
  return std::string(kProductName) + "\n";
#endif
}

}  // namespace strimora::app
