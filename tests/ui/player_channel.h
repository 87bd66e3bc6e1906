// How the whole-program tests reach the player of a profile: its main window's message
// channel carries the instance key of the profile, so players of other profiles never answer.
#pragma once

#include <cstdlib>
#include <string>

#include "app/profile.h"
#include "platform/message_channel.h"

namespace strimora::test {

inline std::string PlayerChannel(const std::string& profileDir) {
  return "StrimoraMainWndClass_" + app::ProfileInstanceKey(profileDir, "strimora");
}

// The player of the profile that "StrimoraProfile" names in this process's environment.
inline std::string PlayerChannel() {
  const char* profile = std::getenv("StrimoraProfile");
  return PlayerChannel(profile ? profile : "");
}

inline std::string PlayerMarkerFile(const std::string& runtimeDir, const std::string& profileDir) {
  return runtimeDir + "/strimora/StrimoraMainWndClass_Mutex_" +
         app::ProfileInstanceKey(profileDir, "strimora") + ".lock";
}

}  // namespace strimora::test
