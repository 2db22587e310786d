#!/usr/bin/env bash
# The demo without a display, as CI runs it: it must search, open a
# configuration window and write both screenshots as PNG images into the
# build folder (BUILD_DIR/screenshots, as it says), change no file of the
# source tree, and leave no namespace behind.
set -euo pipefail
ROOT=$1
BUILD_DIR=$2
SHOTS=$BUILD_DIR/screenshots
fail() { echo "FAIL: $*" >&2; exit 1; }

# The source tree's files as they are before: every tracked file's contents
# (git's view when this is a checkout; the README's images in any case).
tree_state() {
  if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$ROOT" status --porcelain --untracked-files=all
    git -C "$ROOT" diff --stat
  fi
  sha256sum "$ROOT"/docs/screenshots/*.png
}
before=$(tree_state)
rm -f "$SHOTS/main-window.png" "$SHOTS/configuration-window.png"

output=$(env -u DISPLAY "$ROOT/sim/demo_app.sh" "$BUILD_DIR" 2>&1) || { echo "$output"; fail "the demo failed"; }
echo "$output"
for shot in main-window configuration-window; do
  file="$SHOTS/$shot.png"
  [ -s "$file" ] || fail "$file was not written"
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$file is no PNG"
done
grep -qF "the screenshots are in $SHOTS" <<<"$output" || fail "the demo does not say where the screenshots are"
after=$(tree_state)
[ "$before" = "$after" ] || fail "the demo changed the source tree:
$(diff <(echo "$before") <(echo "$after") || true)"
if ip netns list | grep -q "^corvane-demoapp-"; then
  # Only namespaces of a run of ours would be a fault; others may run at once.
  for ns in $(ip netns list | awk '/^corvane-demoapp-/ {print $1}'); do
    pid=${ns#corvane-demoapp-}; pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null || fail "namespace $ns left behind"
  done
fi
echo "demo wrote both screenshots into $SHOTS and left the source tree as it was"
