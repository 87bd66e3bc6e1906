#!/usr/bin/env bash
# Runs the test suite of one build preset. Window tests need an X server: when none is given,
# one is started for the run.
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# The setup script has installed every outside program the tests use: a missing one fails its
# test instead of skipping it.
export STRIMORA_REQUIRE_TOOLS=1
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset "$preset"
fi
exec ctest --preset "$preset"
