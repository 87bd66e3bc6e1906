// Local message channels: how the program's processes reach each other's windows. Each window
// class that other processes look for opens a Unix-domain socket named after the class in the
// runtime folder; a client connects, sends one line and reads one line back.
//
// Lines: "CMD n", "CLOSE", "RESTORE", "KEYDOWN vk", "KEYUP vk", "APPCMD n", "TEXT field".
// Key codes are Windows virtual-key numbers and application commands are WM_APPCOMMAND numbers.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace strimora::platform {

enum class MessageKind { Command, Close, Restore, KeyDown, KeyUp, AppCommand, QueryText };

struct WindowMessage {
  MessageKind kind = MessageKind::Command;
  int value = 0;
  std::string text;  // field name of a text query

  std::string Encode() const;
  static std::optional<WindowMessage> Decode(const std::string& line);
};

// Handles one message on the channel's thread and returns the answer line (for text queries
// the field's text; otherwise anything, usually "OK").
using MessageHandler = std::function<std::string(const WindowMessage&)>;

class MessageChannel {
 public:
  MessageChannel() = default;
  ~MessageChannel() { Close(); }
  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;

  // Opens the channel of `className`. With `perProcess` the socket name carries the process
  // id, so several processes of one class can be found; otherwise a second live owner of the
  // class makes this one take the per-process name.
  bool Open(const std::string& className, MessageHandler handler, bool perProcess = false);
  void Close();
  bool open() const { return listenFd_ >= 0; }
  const std::string& socketPath() const { return path_; }

 private:
  void Serve();
  void ServeClient(int fd);

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::string path_;
  MessageHandler handler_;
  std::thread thread_;
};

// Socket paths of the live channels of `className`: the plain name first, then per-process ones.
std::vector<std::string> FindWindowChannels(const std::string& className);
bool WindowExists(const std::string& className);
// Sends to the first live channel of the class; the answer line, or nothing when none answers.
std::optional<std::string> SendWindowMessage(const std::string& className,
                                             const WindowMessage& message, int timeoutMs = 3000);
std::optional<std::string> SendToChannel(const std::string& socketPath,
                                         const WindowMessage& message, int timeoutMs = 3000);

}  // namespace strimora::platform
