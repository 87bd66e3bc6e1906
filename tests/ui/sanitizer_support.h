// Sanitizer support of the window tests (see sanitizer_support.cpp).
#pragma once

namespace strimora::test {

// Under AddressSanitizer: one idle engine for the rest of the process, so that libvlc's
// plug-ins stay loaded until the leak check. Does nothing in other builds.
void KeepVlcPluginsLoaded();

}  // namespace strimora::test
