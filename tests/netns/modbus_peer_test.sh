#!/usr/bin/env bash
# The bus check against a Modbus RTU stack that is not ours: Debian's
# libmodbus answers as slave 7 on one end of a socat pseudo-terminal pair,
# and Debian's ser2net serves the other end as a raw TCP port, as a
# converter's operation port carries its RS-485 line. corvane-sim plays the
# converter's network side (discovery and settings) at the same address.
# `bus scan` must find exactly slave 7 and its registers, and `bus send` a
# raw request's reply.
#
#   modbus_peer_test.sh SOURCE_DIR CORVANE_CLI CORVANE_SIM PEER_SLAVE
set -euo pipefail
ROOT=$1 CLI=$2 SIM=$3 SLAVE=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in socat ser2net; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (./corvane.sh deps installs it)"
done

# shellcheck source=../../sim/netns-lib.sh
source "$ROOT/sim/netns-lib.sh"
WORK=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] && echo "work: $WORK"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  lab_cleanup
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
lab_init peer
lab_add_ns pc
lab_add_ns dev
lab_link pc eth0 10.77.1.1/24 dev eth0 10.77.1.254/24

cat >"$WORK/converter.ini" <<'INI'
[converter]
ip = 10.77.1.10/24
mac = 00:1A:2B:01:00:10
generation = 1
name = Peer bus
INI
lab_start_sim dev "$SIM" "$WORK/converter.ini" "$WORK/sim.log"

# The serial line: two pseudo-terminals joined by socat.
socat pty,raw,echo=0,link="$WORK/line-slave" pty,raw,echo=0,link="$WORK/line-port" 2>"$WORK/socat.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$WORK/line-slave" ] && [ -e "$WORK/line-port" ] && break; sleep 0.05; done
[ -e "$WORK/line-port" ] || fail "socat made no pseudo-terminals: $(cat "$WORK/socat.log")"
"$SLAVE" "$WORK/line-slave" 7 2>"$WORK/slave.log" &
PIDS+=($!)

# ser2net serves the line on the converter's address, port 4002 (the
# simulator holds the converter's own operation port).
cat >"$WORK/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &line
  accepter: tcp,10.77.1.10,4002
  enable: on
  connector: serialdev,$WORK/line-port,9600n81,local
YAML
lab_exec dev ser2net -n -d -c "$WORK/ser2net.yaml" -P "$WORK/ser2net.pid" >"$WORK/ser2net.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
  lab_exec dev ss -Hltn 'sport = :4002' | grep -q 4002 && break
  sleep 0.05
done
lab_exec dev ss -Hltn 'sport = :4002' | grep -q 4002 || fail "ser2net does not listen: $(cat "$WORK/ser2net.log")"

run() { lab_exec pc "$CLI" "$@"; }

# A scan of addresses 1 to 10: exactly slave 7 answers, with its registers.
out=$(run bus scan 10.77.1.10 --port 4002 --slaves 1-10 --count 3 --timeout 150 --yes --format tsv 2>"$WORK/err") ||
  fail "bus scan failed: $(cat "$WORK/err")"
echo "$out"
cat "$WORK/err"
answered=$(awk -F'\t' 'NR > 1 && $5 == "answered" { print $4 ":" $8 }' <<<"$out")
[ "$answered" = "7:1000 1001 1002" ] || fail "expected slave 7 with 1000 1001 1002, got: $answered"
[ "$(awk -F'\t' 'NR > 1 && $5 == "silent"' <<<"$out" | wc -l)" = 9 ] || fail "the other nine addresses must be silent"
grep -qF "1 slave answered: 7" "$WORK/err" || fail "no summary line"

# Input registers, and an address the slave does not have: exception 2.
out=$(run bus scan 10.77.1.10 --port 4002 --slaves 7 --function 4 --register 2 --yes --format tsv 2>/dev/null)
[ "$(awk -F'\t' 'NR == 2 { print $5 ":" $8 }' <<<"$out")" = "answered:2002" ] || fail "input register 2: $out"
out=$(run bus scan 10.77.1.10 --port 4002 --slaves 7 --register 50 --yes --format tsv 2>/dev/null)
[ "$(awk -F'\t' 'NR == 2 { print $5 ":" $6 }' <<<"$out")" = "exception:2" ] || fail "register 50: $out"

# A raw request typed by hand, with our CRC: libmodbus answers it.
out=$(run bus send 10.77.1.10 --port 4002 --hex "07 03 00 09 00 01" --crc --format tsv 2>"$WORK/err") ||
  fail "bus send failed: $(cat "$WORK/err")"
echo "$out"
received=$(awk -F'\t' '$1 == "received" { printf "%s ", $4 }' <<<"$out")
[[ $received == "07 03 02 03 F1 "* ]] || fail "the reply to 07 03 00 09 00 01: $received"
grep -qF "a Modbus reply from slave 7, function 3: registers 1009" "$WORK/err" || fail "$(cat "$WORK/err")"
echo "the bus check reads libmodbus's slave through ser2net"
