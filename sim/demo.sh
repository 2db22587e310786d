#!/usr/bin/env bash
# The demo network: a PC and the simulated converters, each in its own network
# namespace, joined by two networks:
#
#   PC  eth0 10.77.1.1/24 ---- eth0 10.77.1.254/24  converters 10.77.1.10 to .13
#   PC  eth1 10.77.2.1/24 ---- eth1 10.77.2.254/24  converter  10.77.2.10
#
# The converters are those of sim/demo.ini, all served by one corvane-sim.
# Then it runs "corvane-cli discover ARGS..." on the PC side. Everything made
# here is removed when the script ends, however it ends.
#
#   sim/demo.sh BUILD_DIR [ARGS...]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR [corvane-cli discover arguments...]}" && pwd)
shift

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$BUILD_DIR" "$@"
fi

SIM=$BUILD_DIR/corvane-sim
CLI=$BUILD_DIR/corvane-cli
SIM_LOG=$BUILD_DIR/demo-sim.log
[ -x "$SIM" ] || { echo "demo: $SIM is missing; build first (./corvane.sh build)" >&2; exit 1; }

# shellcheck source=netns-lib.sh
source "$HERE/netns-lib.sh"
lab_init demo
trap lab_cleanup EXIT

lab_add_ns pc
lab_add_ns conv
lab_link pc eth0 10.77.1.1/24 conv eth0 10.77.1.254/24
lab_link pc eth1 10.77.2.1/24 conv eth1 10.77.2.254/24
: >"$SIM_LOG"
lab_start_sim conv "$SIM" "$HERE/demo.ini" "$SIM_LOG"

echo "Simulated network: PC namespace $(lab_ns pc) (10.77.1.1, 10.77.2.1),"
echo "converters in $(lab_ns conv): $("$SIM" --config "$HERE/demo.ini" --list-addresses | tr '\n' ' ')"
echo "Simulator log: $SIM_LOG"
echo

if [ ! -x "$CLI" ]; then
  echo "demo: $CLI is missing, so there is nothing to search with yet" >&2
  exit 1
fi
lab_exec pc "$CLI" discover "$@"
