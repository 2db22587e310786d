#!/usr/bin/env bash
# sim/demo.sh end to end with a stand-in for corvane-cli that asks each demo
# converter by unicast from the PC namespace: the network is laid out as the
# demo says, the arguments reach the command, and nothing is left behind.
#
#   demo_script_test.sh CORVANE_SIM DEMO_SH
set -euo pipefail
SIM=$1
DEMO=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ln -s "$SIM" "$WORK/corvane-sim"
cat >"$WORK/corvane-cli" <<'STUB'
#!/usr/bin/env bash
echo "arguments: $*"
ip -o -4 addr show | awk '{print "pc address", $4}'
for converter in 10.77.1.10 10.77.1.11 10.77.1.12 10.77.1.13 10.77.2.10; do
  exec 3<>"/dev/udp/$converter/5000"
  printf '\x55\x01\xAA' >&3
  reply=$(timeout 5 dd bs=512 count=1 <&3 2>/dev/null | od -An -tx1 | tr -s ' \n' ' ')
  exec 3>&-
  echo "reply from $converter:$reply"
done
STUB
chmod +x "$WORK/corvane-cli"

before=$(ip netns list | grep -c '^corvane-demo-' || true)
output=$("$DEMO" "$WORK" --tsv --lang 2 2>&1) || { echo "$output"; echo "FAIL: demo.sh failed"; exit 1; }
after=$(ip netns list | grep -c '^corvane-demo-' || true)

failed=0
expect() {
  if [[ $output != *"$1"* ]]; then
    echo "FAIL: the output lacks: $1"
    failed=1
  fi
}
expect "arguments: discover --tsv --lang 2"
expect "pc address 10.77.1.1/24"
expect "pc address 10.77.2.1/24"
expect "reply from 10.77.1.10: aa 01 06 00 1a 2b 01 00 10 "
expect "reply from 10.77.1.11: bb 01 06 00 1a 2b 02 00 11 "
expect "reply from 10.77.1.12: bb 01 06 00 1a 2b 02 00 12 "
expect "reply from 10.77.1.13: bb 01 06 00 1a 2b 02 00 13 "
expect "reply from 10.77.2.10: aa 01 06 00 1a 2b 01 00 20 "
if [ "$after" -gt "$before" ]; then
  echo "FAIL: demo.sh left namespaces behind: $(ip netns list | grep '^corvane-demo-')"
  failed=1
fi
if pgrep -f -- "--log $WORK/demo-sim.log" >/dev/null; then
  echo "FAIL: corvane-sim still runs"
  failed=1
fi
[ "$failed" -eq 0 ] || { echo "---- demo output ----"; echo "$output"; exit 1; }
echo "demo.sh: 8 checks passed"
