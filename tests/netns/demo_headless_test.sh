#!/usr/bin/env bash
# The demo without a display: it must search, open a configuration window and
# write both screenshots as PNG images, and leave no namespace behind.
set -euo pipefail
ROOT=$1
BUILD_DIR=$2
SHOTS=$(mktemp -d)
trap 'rm -rf "$SHOTS"' EXIT
env -u DISPLAY "$ROOT/sim/demo_app.sh" "$BUILD_DIR" --screenshots "$SHOTS"
for shot in main-window configuration-window; do
  file="$SHOTS/$shot.png"
  [ -s "$file" ] || { echo "FAIL: $file was not written" >&2; exit 1; }
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "FAIL: $file is no PNG" >&2; exit 1; }
done
if ip netns list | grep -q "^corvane-demoapp-$$-"; then echo "FAIL: namespaces left behind" >&2; exit 1; fi
echo "demo wrote both screenshots"
