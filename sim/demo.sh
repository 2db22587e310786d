#!/usr/bin/env bash
# The demo network: a PC and the simulated converters, each in its own network
# namespace, joined by two networks:
#
#   PC  eth0 10.77.1.1/24 ---- eth0 10.77.1.254/24  converters 10.77.1.10 to .13
#   PC  eth1 10.77.2.1/24 ---- eth1 10.77.2.254/24  converter  10.77.2.10
#                              far0 10.88.0.254/24  converter  10.88.0.5 (routed)
#
# The converters are those of sim/demo.ini, all served by one corvane-sim.
# Then it runs corvane-cli on the PC side: "corvane-cli VERB ARGS..." when the
# first argument is a verb, else "corvane-cli discover ARGS..."; with no
# arguments on a terminal, a shell on the PC side follows, with corvane-cli on
# its PATH. Everything made here is removed when the script ends, however it
# ends.
#
#   sim/demo.sh BUILD_DIR [VERB] [ARGS...]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR [corvane-cli arguments...]}" && pwd)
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
lab_add_ns far
lab_link conv far0 10.88.0.254/24 far far0 10.88.0.253/24
ip -n "$(lab_ns pc)" route add 10.88.0.0/24 via 10.77.1.254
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
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  lab_exec pc "$CLI" "$@"
  exit
fi
status=0
lab_exec pc "$CLI" discover "$@" || status=$?
if [ $# -eq 0 ] && [ -t 0 ]; then
  echo
  echo "A shell on the PC side: try corvane-cli get 10.77.1.10, or corvane-cli --help. exit ends the demo."
  lab_exec pc env PATH="$BUILD_DIR:$PATH" PS1='demo-pc$ ' bash --norc -i || true
fi
exit "$status"
