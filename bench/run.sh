#!/usr/bin/env bash
# Corvane's benchmark: a Release build in build-bench/, simulated converters
# in network namespaces of its own, one line per figure ("name: value unit",
# then "ratio: x" where there is a reference). Root only (namespaces).
#
#   bench/run.sh [--no-build] [--only discovery|idle|config|startup]
#
# Networks (each its own PC namespace and converter namespace, removed on exit):
#   scale   10.77.0.0/16  1,000 converters of both generations on one veth pair
#   idle    10.76.0.0/24  no converter at all (idle search, restart wait, start-up)
#   config  10.78.1.0/24  one converter of each generation and a silent one
# Nothing is sent on the machine's own interfaces.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$ROOT/build-bench
CONVERTERS=1000
STARTUP_RUNS=15

ARGS=("$@")
BUILD_FIRST=1
ONLY=""
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) BUILD_FIRST=0; shift ;;
    --only) ONLY=${2:?--only needs a part}; shift 2 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
part() { [ -z "$ONLY" ] || [ "$ONLY" = "$1" ]; }

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "${ARGS[@]}"  # the namespaces need root
fi

if [ "$BUILD_FIRST" = 1 ]; then
  compilers=()
  if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v clang++ >/dev/null; then
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON -DCORVANE_FUZZ=OFF \
    "${compilers[@]}" >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log" >&2; exit 1; }
  cmake --build "$BUILD" -j"$(nproc)" --target corvane corvane-sim corvane-bench corvane-bench-window >&2
fi
for f in corvane corvane-sim corvane-bench corvane-bench-window; do
  [ -x "$BUILD/$f" ] || { echo "bench: $BUILD/$f is missing" >&2; exit 1; }
done

# shellcheck source=../sim/netns-lib.sh
source "$ROOT/sim/netns-lib.sh"
WORK=$(mktemp -d /tmp/corvane-bench.XXXXXX)
finish() {
  lab_cleanup
  rm -rf "$WORK"
}
lab_init bench
trap finish EXIT

# Starts corvane-sim in namespace NAME with CONFIG, its addresses added in one
# batch to DEVICE, and waits until it answers on UDP 5000.
start_sim() {
  local name=$1 config=$2 device=$3 pid
  "$BUILD/corvane-sim" --config "$config" --list-addresses | sed "s|^|addr add |; s|\$| dev $device|" >"$WORK/$name.batch"
  ip -n "$(lab_ns "$name")" -batch "$WORK/$name.batch"
  ip netns exec "$(lab_ns "$name")" "$BUILD/corvane-sim" --config "$config" --log "$WORK/$name-sim.log" </dev/null &
  pid=$!
  LAB_PIDS+=("$pid")
  for _ in $(seq 200); do
    lab_udp_bound "$name" 5000 && return 0
    kill -0 "$pid" 2>/dev/null || lab_die "corvane-sim stopped: $(cat "$WORK/$name-sim.log")"
    sleep 0.05
  done
  lab_die "corvane-sim did not bind UDP port 5000"
}

# The converters: 10.77.1.1 onwards, 250 to a /24, alternately of each generation.
{
  for ((i = 0; i < CONVERTERS; i++)); do
    printf '[converter]\nip = 10.77.%d.%d/16\nmac = 00:1A:2B:10:%02X:%02X\ngeneration = %d\n' \
      $((1 + i / 250)) $((1 + i % 250)) $((i >> 8)) $((i & 255)) $((1 + i % 2))
    [ $((i % 2)) -eq 1 ] && printf 'firmware = NXR-730 2.10\n'
    printf 'name = Bench %04d\ngateway = 10.77.0.254\n\n' "$i"
  done
} >"$WORK/scale.ini"
cat >"$WORK/config.ini" <<'INI'
[converter]
ip = 10.78.1.10/24
mac = 00:1A:2B:01:00:10
generation = 1
firmware = 1.07
name = Boiler room
gateway = 10.78.1.254

[converter]
ip = 10.78.1.11/24
mac = 00:1A:2B:02:00:11
generation = 2
firmware = NXR-730 2.10
name = Pump station
gateway = 10.78.1.254

# Silent from its first read on (the login is command 1).
[converter]
ip = 10.78.1.12/24
mac = 00:1A:2B:01:00:12
generation = 1
firmware = 1.07
name = Silent
gateway = 10.78.1.254
silent_on = 2
INI

lab_add_ns pcscale; lab_add_ns convscale
lab_link pcscale eth0 10.77.0.1/16 convscale eth0 10.77.0.254/16
lab_add_ns pcidle; lab_add_ns convidle
lab_link pcidle eth0 10.76.0.1/24 convidle eth0 10.76.0.254/24
lab_add_ns pccfg; lab_add_ns convcfg
lab_link pccfg eth0 10.78.1.1/24 convcfg eth0 10.78.1.254/24
start_sim convscale "$WORK/scale.ini" eth0
start_sim convcfg "$WORK/config.ini" eth0

mkdir -p "$WORK/registry" "$WORK/home" "$WORK/runtime" && chmod 700 "$WORK/runtime"
APP_ENV=(env QT_QPA_PLATFORM=offscreen CORVANE_REGISTRY_DIR="$WORK/registry" HOME="$WORK/home"
  XDG_RUNTIME_DIR="$WORK/runtime" TMPDIR="$WORK")
in_ns() {
  local name=$1
  shift
  # The offscreen platform's notes about window features it lacks are noise here.
  ip netns exec "$(lab_ns "$name")" "${APP_ENV[@]}" "$@" </dev/null 2> >(grep -v 'This plugin does not support' >&2)
}

echo "# corvane bench: $(nproc) cores, $CONVERTERS simulated converters, $(date -u '+%Y-%m-%d %H:%M UTC')"
if part discovery; then in_ns pcscale "$BUILD/corvane-bench" search discovery; fi
if part idle; then
  in_ns pcidle "$BUILD/corvane-bench" search idle --restart-wait
  in_ns pcidle "$BUILD/corvane-bench" search idle_still_busy_bar --restart-wait --still-busy-bar | grep -E 'cpu'
fi
if part config; then in_ns pccfg "$BUILD/corvane-bench" config 10.78.1.10 10.78.1.11 10.78.1.12 5005; fi
if part startup; then
  in_ns pcidle "$BUILD/corvane-bench" startup "$BUILD/corvane" "$BUILD/corvane-bench-window" "$STARTUP_RUNS"
fi
