#!/usr/bin/env bash
# The demo of the application: the simulated converter network of demo.sh,
# one more converter that only a search by IP reaches (10.88.0.5, behind the
# converters' router), and Corvane itself running on the PC side.
#
#   sim/demo_app.sh BUILD_DIR [--lang 1..4] [--screenshots DIR]
#
# With a display (DISPLAY set and answering) the application opens there and
# the demo ends when it is closed. Without one it runs under Xvfb, presses
# Broadcast Search, opens the first converter's configuration, writes
# screenshots of both windows to DIR (default BUILD_DIR/screenshots, outside
# the tracked files; ./corvane.sh screenshots passes docs/screenshots to
# refresh the README's images) and ends. Everything made here is removed when
# the script ends, however it ends.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR [--lang 1..4] [--screenshots DIR]}" && pwd)
shift

LANG_NUMBER=2
SHOTS="$BUILD_DIR/screenshots"
while [ $# -gt 0 ]; do
  case $1 in
    --lang) LANG_NUMBER=${2:?--lang needs 1 to 4}; shift 2 ;;
    --screenshots) SHOTS=${2:?--screenshots needs a folder}; shift 2 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
done
case $LANG_NUMBER in 1|2|3|4) ;; *) echo "demo: --lang takes 1 (Portuguese), 2 (English), 3 (Spanish) or 4 (French)" >&2; exit 2 ;; esac

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$BUILD_DIR" --lang "$LANG_NUMBER" --screenshots "$SHOTS"
fi

APP=$BUILD_DIR/corvane
SIM=$BUILD_DIR/corvane-sim
for f in "$APP" "$SIM"; do
  [ -x "$f" ] || { echo "demo: $f is missing; build first (./corvane.sh build)" >&2; exit 1; }
done

# One line per step, with the time since ./corvane.sh started when it did.
phase() {
  local elapsed=$(( $(date +%s) - ${CORVANE_STARTED:-$(date +%s)} ))
  if [ -n "${CORVANE_STARTED:-}" ]; then
    printf '==> [%d:%02d] %s\n' $((elapsed / 60)) $((elapsed % 60)) "$*"
  else
    printf '==> %s\n' "$*"
  fi
}

# shellcheck source=netns-lib.sh
source "$HERE/netns-lib.sh"
WORK=$(mktemp -d /tmp/corvane-demo.XXXXXX)
XVFB_PID=""
APP_PID=""
# Ends a process of ours: politely, then for sure, and never waits forever.
stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  kill -CONT "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
finish() {
  stop_process "$APP_PID"
  stop_process "$XVFB_PID"
  lab_cleanup
  rm -rf "$WORK"
}
lab_init demoapp
trap finish EXIT

# The network: two PC networks to the converters, and 10.88.0.0/24 behind them.
lab_add_ns pc
lab_add_ns conv
lab_add_ns far
lab_link pc eth0 10.77.1.1/24 conv eth0 10.77.1.254/24
lab_link pc eth1 10.77.2.1/24 conv eth1 10.77.2.254/24
lab_link conv far0 10.88.0.254/24 far far0 10.88.0.253/24
ip -n "$(lab_ns pc)" route add 10.88.0.0/24 via 10.77.1.254

lab_start_sim conv "$SIM" "$HERE/demo.ini" "$BUILD_DIR/demo-sim.log"

# The language of the run, as the supervisory software would have set it.
mkdir -p "$WORK/registry"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brenmoor\\Quellon]\n"Lang"=dword:%08x\n' \
  "$LANG_NUMBER" >"$WORK/registry/HKEY_LOCAL_MACHINE.reg"
mkdir -p "$WORK/home" "$WORK/runtime" && chmod 700 "$WORK/runtime"
APP_ENV=(env QT_QPA_PLATFORM=xcb CORVANE_REGISTRY_DIR="$WORK/registry" HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" TMPDIR="$WORK")

echo "Converters: $("$SIM" --config "$HERE/demo.ini" --list-addresses | tr '\n' ' ')"
echo "The PC side has 10.77.1.1 and 10.77.2.1; try a search by IP for 10.88.0.5."

# Runs an X client of the script (xdotool, import) where the program's display
# is reached: here, or on the PC side beside the demo's own Xvfb.
X_ON_PC=false
x_tool() {
  if "$X_ON_PC"; then ip netns exec "$(lab_ns pc)" env DISPLAY="$DISPLAY" "$@"; else "$@"; fi
}

# Waits up to ten seconds for Corvane's main window on DISPLAY; its id.
find_main_window() {
  local window=""
  for _ in $(seq 100); do
    window=$(x_tool xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "$window"
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  phase "Starting Corvane on display $DISPLAY"
  ip netns exec "$(lab_ns pc)" "${APP_ENV[@]}" DISPLAY="$DISPLAY" "$APP" </dev/null &
  APP_PID=$!
  if command -v xdotool >/dev/null && [ -n "$(find_main_window)" ]; then
    phase "Corvane's window is open; the demo ends when it is closed"
  fi
  status=0
  wait "$APP_PID" || status=$?
  APP_PID=""
  exit "$status"
fi

# No display: Xvfb, a scripted session and screenshots.
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is needed without a display (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
# Xvfb picks a free display itself and writes its number once it accepts
# connections (another server, a test's, may hold any number chosen here).
# It runs on the PC side with the program and every X client of the script:
# they meet on the server's socket of that network namespace, whatever this
# machine's /tmp/.X11-unix holds (a socket there may belong to another server
# that the machine's own namespace cannot see).
X_ON_PC=true
exec {displayfd}>"$WORK/display"
ip netns exec "$(lab_ns pc)" Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp </dev/null >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec {displayfd}>&-
DISPLAY_NUMBER=""
for _ in $(seq 100); do
  DISPLAY_NUMBER=$(tr -dc 0-9 <"$WORK/display")
  [ -n "$DISPLAY_NUMBER" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$DISPLAY_NUMBER" ] || { echo "demo: Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$DISPLAY_NUMBER"

# The server takes a client of the PC side before the program starts.
display_said=""
display_answers=false
for _ in $(seq 100); do
  display_said=$(x_tool xdpyinfo 2>&1 >/dev/null) && { display_answers=true; break; }
  sleep 0.1
done
"$display_answers" || {
  echo "demo: Xvfb :$DISPLAY_NUMBER takes no client on the PC side: $display_said" >&2
  cat "$WORK/xvfb.log" >&2
  exit 1
}

# The program, in the background; `ip netns exec` becomes it, so that $! is
# the program itself.
start_app() {
  ip netns exec "$(lab_ns pc)" "${APP_ENV[@]}" DISPLAY="$DISPLAY" "$APP" </dev/null >"$WORK/app.log" 2>&1 &
  APP_PID=$!
}
phase "Starting Corvane on a virtual display (Xvfb :$DISPLAY_NUMBER), no display being here"
start_app
MAIN=$(find_main_window)
# A program that could not reach a display that answers others gets one more
# start, said here (the demo is about Corvane's windows, not the X server).
if [ -z "$MAIN" ] && grep -q "could not connect to display" "$WORK/app.log" && x_tool xdpyinfo >/dev/null 2>&1; then
  wait "$APP_PID" 2>/dev/null || true
  echo "demo: Corvane could not connect to :$DISPLAY_NUMBER, which answers xdpyinfo; starting it once more" >&2
  sed 's/^/    /' "$WORK/app.log" >&2
  sleep 1
  start_app
  MAIN=$(find_main_window)
fi
[ -n "$MAIN" ] || {
  echo "demo: the main window did not appear" >&2
  cat "$WORK/app.log" "$WORK/xvfb.log" >&2
  x_tool xdpyinfo 2>&1 | head -3 >&2
  exit 1
}
phase "Corvane's window is open; screenshots go to $SHOTS"

mkdir -p "$SHOTS"
phase "Broadcast Search (ten seconds)"
x_tool xdotool mousemove --window "$MAIN" 65 45 click 1
sleep 12
x_tool import -window "$MAIN" "$SHOTS/main-window.png"
echo "Wrote $SHOTS/main-window.png"

# The first row (a first-generation converter without password), below a
# header of one or two lines: configuration.
x_tool xdotool mousemove --window "$MAIN" 230 44 click --repeat 2 --delay 80 1
CONFIG=""
for _ in $(seq 100); do
  CONFIG=$(x_tool xdotool search --onlyvisible --name '^(Configuration|Configuração|Configuración)' 2>/dev/null | head -1) && [ -n "$CONFIG" ] && break
  sleep 0.1
done
if [ -n "$CONFIG" ]; then
  sleep 1
  x_tool import -window "$CONFIG" "$SHOTS/configuration-window.png"
  echo "Wrote $SHOTS/configuration-window.png"
  x_tool xdotool key --window "$CONFIG" Escape
else
  echo "demo: the configuration window did not open (see $BUILD_DIR/demo-sim.log)" >&2
  x_tool import -window root "$WORK/screen.png" && cp "$WORK/screen.png" "$SHOTS/last-screen.png"
  exit 1
fi
phase "Done: the screenshots are in $SHOTS"
