#!/usr/bin/env bash
# Starts the application from the build tree (`make run` builds it first); arguments are passed
# on (GTK's own options such as --display among them).
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/bin/brisamund
if [ ! -x "$app" ]; then
  echo "$app is not built: \`make run\` builds it (or \`bash scripts/build.sh build\`)."
  exit 1
fi
exec "$app" "$@"
