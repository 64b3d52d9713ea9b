#!/usr/bin/env bash
# Starts the application from the build tree (`make run` builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/bin/brisamund
if [ ! -x "$app" ]; then
  echo "$app is not built yet: this version holds the signal-processing library, the plug-in"
  echo "framework and the impulse responses (build/share/brisamund/IRs/), not yet the engine,"
  echo "the editor and the application shell. \`make test\` runs what there is."
  exit 1
fi
exec "$app"
