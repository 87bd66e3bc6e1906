// Fuzz target for the remote control's request handling: the input is taken as a request
// target (answered as the server answers it, commands included), as a datagram, and as a list
// of channel names. Nothing may crash, every command that reaches the window must be in its
// range, and the channel array must stay one well-formed JSON array of strings whatever the
// names hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "remote/remote_server.h"

namespace {

using namespace strimora::remote;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Traps on any command out of the range the window accepts.
class CheckingSink : public RemoteCommandSink {
 public:
  std::vector<std::string> names;
  ChannelNameList ChannelNames() override {
    return std::make_shared<const std::vector<std::string>>(names);
  }
  void ChooseChannel(int index) override { Check(index >= 1); }
  void PressKey(int vk) override { Check(vk >= 1 && vk <= 254); }
  void SendAppCommand(int command) override { Check(command >= 0 && command <= 0x0FFF); }
  void PowerOff() override {}
};

// A JSON array of strings, read without any helper of the code under test.
bool IsStringArray(std::string_view text, size_t expectedCount) {
  size_t i = 0, count = 0;
  if (text.empty() || text[i++] != '[') return false;
  if (i < text.size() && text[i] == ']') return i + 1 == text.size() && expectedCount == 0;
  while (i < text.size()) {
    if (text[i++] != '"') return false;
    while (i < text.size() && text[i] != '"') {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i >= text.size()) return false;
        if (text[i] == 'u') {
          if (i + 4 >= text.size()) return false;
          i += 4;
        } else if (text[i] != '\\') {
          return false;
        }
      }
      ++i;
    }
    if (i >= text.size()) return false;
    ++i;  // closing quote
    ++count;
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    return i + 1 == text.size() && text[i] == ']' && count == expectedCount;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckingSink sink;
  sink.names = strimora::base::Split(input, '\n');
  RemoteServerConfig config;
  config.sink = &sink;

  const std::string path = RequestPath(input);
  const RemoteAnswer answer = AnswerPath(config, path);
  Check(answer.status == 200 || answer.status == 404);
  Check(answer.status == 404 || !answer.contentType.empty());
  if (ParseSendPath(path)) Check(answer.body == "ok");

  if (auto command = ParseDatagram(input)) {
    Check(command->type >= 0 && command->type <= 255 && command->value >= 0 &&
          command->value <= 255);
    DispatchRemoteCommand(config, *command);
  }

  Check(IsStringArray(ChannelsArray(sink.names), sink.names.size()));
  return 0;
}
