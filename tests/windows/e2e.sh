#!/usr/bin/env bash
# The Windows program end to end, as a technician uses it: the Windows
# archive (CPack ZIP) unpacked into a folder of its own, corvane-cli.exe run
# from there under Wine in a fresh prefix, on a PC namespace with two adapters
# whose networks hold converters of both generations, with and without a
# password (corvane-sim, the Linux build, tests/windows/e2e_site.ini), and a
# third network of 70 converters for 64 jobs at once. Each case is checked by
# the program's output and by the simulator's command log: exactly the
# changed commands, then the restart.
#
#   tests/windows/e2e.sh BUILD_WIN SIM
#
# BUILD_WIN is the cross build's folder (tests/windows/run.sh), SIM the Linux
# corvane-sim. Needs root (network namespaces), Wine, cmake and cpack. Exits 0
# when every case passed, 1 when one failed, 2 when it could not run.
#
# Wine's server and the helper processes it starts do the socket and network
# adapter work of the programs it runs, so the prefix is started inside the
# PC's namespace, before the first program.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_WIN SIM}" && pwd)
sim=${2:?usage: $0 BUILD_WIN SIM}
started=$(date +%s)

say() { printf '[windows e2e] %s\n' "$*"; }
cannot() {
  say "cannot run: $*"
  exit 2
}

[ "$(id -u)" -eq 0 ] || cannot "network namespaces need root"
[ -x "$sim" ] || cannot "$sim is missing (the Linux build's corvane-sim)"
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
wineserver=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver 2>/dev/null)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done
if [ -z "$wine" ] || [ -z "$wineserver" ]; then cannot "Wine is missing (package wine64)"; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-win-e2e.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH WINEDLLPATH

# shellcheck source=../../sim/netns-lib.sh
source "$root/sim/netns-lib.sh"
finish() {
  "$wineserver" -k >/dev/null 2>&1 || true
  lab_cleanup
  rm -rf "$work"
}
trap finish EXIT
lab_init win-e2e

# --- The archive ------------------------------------------------------------
say "packing the archive"
cmake --build "$build" --target corvane_install_files >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; cannot "the build failed"; }
(cd "$build" && cpack --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; cannot "cpack failed"; }
archive=$(ls "$build"/package/corvane-*-windows-*.zip 2>/dev/null | head -1)
[ -n "$archive" ] || cannot "cpack made no archive"
mkdir -p "$work/unpacked" "$work/run"
(cd "$work/unpacked" && cmake -E tar xf "$archive") || cannot "$archive does not unpack"
program=$(ls "$work"/unpacked/corvane-*/bin/corvane-cli.exe 2>/dev/null | head -1)
[ -n "$program" ] || cannot "the archive holds no bin/corvane-cli.exe"
say "$(basename "$archive"): $(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')"

# --- The network --------------------------------------------------------------
# PC eth0 10.77.1.1/24 -- converters 10.77.1.10 to .13
# PC eth1 10.77.2.1/24 -- converters 10.77.2.10, .11
# PC eth2 10.77.3.1/24 -- 70 converters 10.77.3.10 to .79
lab_add_ns pc
lab_add_ns conv
lab_link pc eth0 10.77.1.1/24 conv eth0 10.77.1.254/24
lab_link pc eth1 10.77.2.1/24 conv eth1 10.77.2.254/24
lab_link pc eth2 10.77.3.1/24 conv eth2 10.77.3.254/24
site=$work/site.ini
cp "$here/e2e_site.ini" "$site"
for n in $(seq 10 79); do
  printf '\n[converter]\nip = 10.77.3.%d/24\nmac = 00:1A:2B:0%d:03:%02d\ngeneration = %d\nname = Line %d\n' \
    "$n" $((n % 2 + 1)) "$n" $((n % 2 + 1)) "$n" >>"$site"
done
commands=$work/commands.log
: >"$commands"
lab_start_sim conv "$sim" "$site" "$work/sim.log" --command-log "$commands"

say "starting a fresh Wine prefix in the PC's namespace"
wine_started=$(date +%s)
lab_exec pc "$wineserver" -p >/dev/null 2>&1 </dev/null
lab_exec pc "$wine" wineboot -i >"$work/wineboot.log" 2>&1 </dev/null ||
  { cat "$work/wineboot.log"; cannot "Wine did not start"; }
wine_ready=$(date +%s)

# --- Checks -------------------------------------------------------------------
failures=0
fail() {
  say "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {  # WHAT ACTUAL EXPECTED
  [ "$2" == "$3" ] || fail "$1: got [$2], expected [$3]"
}

printf 'admin\n' >"$work/run/passwords.txt"
chmod 600 "$work/run/passwords.txt"

# cli CASE EXIT ARGS...: runs corvane-cli.exe in the PC's namespace, in the
# run folder; its output in CASE.out and CASE.err (without CRs); checks the
# exit code. The command log's length before it is in $mark.
cli() {
  local name=$1 expected=$2
  shift 2
  mark=$(wc -l <"$commands")
  (cd "$work/run" && lab_exec pc "$wine" "$program" "$@") >"$work/$name.raw" 2>"$work/$name.err" </dev/null
  local status=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
  if [ "$status" -ne "$expected" ]; then
    fail "$name: exit $status, expected $expected; it wrote:"
    sed 's/^/    /' "$work/$name.out" "$work/$name.err" | head -40
  fi
}

# field CASE KEYCOLUMN KEY COLUMN: COLUMN of the row of CASE's TSV output whose KEYCOLUMN is KEY
field() {
  awk -F'\t' -v kc="$2" -v key="$3" -v c="$4" '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $col[kc] == key { print $col[c]; exit }' "$work/$1.out"
}
rows() { echo $(($(wc -l <"$work/$1.out") - 1)); }

# The commands since the last cli, of ADDRESS, one a line.
commands_of() { tail -n +"$((mark + 1))" "$commands" | awk -v a="$1" '$1 == a { sub(/^[^ ]+ /, ""); print }'; }
# What changed it: the writes and the restart (first generation "$S..." and
# "$SYCR"; second generation the write 04 and the restart 02), joined by "|".
changes_of() { commands_of "$1" | grep -E '^(\$S|04 |02 )' | paste -sd'|'; }

# --- Cases --------------------------------------------------------------------
say "discover: a broadcast from each adapter"
cli discover 0 discover --expect 76 --timeout 10
expect_eq "discover rows" "$(rows discover)" 76
for pair in 00:1A:2B:01:00:10=10.77.1.1 00:1A:2B:02:00:13=10.77.1.1 00:1A:2B:01:00:20=10.77.2.1 \
            00:1A:2B:02:00:21=10.77.2.1 00:1A:2B:01:03:78=10.77.3.1; do
  expect_eq "discover: ${pair%=*} heard on" "$(field discover mac "${pair%=*}" heard_on)" "${pair#*=}"
done
expect_eq "discover: 00:1A:2B:01:00:11 protected" "$(field discover mac 00:1A:2B:01:00:11 has_password)" true
for adapter in "10.77.1.1:.* on eth0" "10.77.2.1:.* on eth1" "10.77.3.1:.* on eth2"; do
  grep -q "from $adapter: request" "$work/sim.log" || fail "discover: no broadcast from $adapter"
done

say "discover --ip: a range asked one by one"
cli discover-ip 0 discover --ip 10.77.1.10-13,10.77.2.11 --expect 5 --timeout 10
expect_eq "discover --ip rows" "$(cut -f1 "$work/discover-ip.out" | tail -n +2 | sort | paste -sd' ')" \
  "00:1A:2B:01:00:10 00:1A:2B:01:00:11 00:1A:2B:02:00:12 00:1A:2B:02:00:13 00:1A:2B:02:00:21"

say "get: the first generation behind its password (XTEA login)"
cli get-v1 0 get 10.77.1.11 --password-file passwords.txt
expect_eq "get v1 name" "$(field get-v1 target 10.77.1.11 name)" "Pump station"
expect_eq "get v1 result" "$(field get-v1 target 10.77.1.11 result)" read
expect_eq "get v1 login" "$(commands_of 10.77.1.11 | head -1)" '$LOG003f14fde64bd8be'
expect_eq "get v1 writes nothing" "$(changes_of 10.77.1.11)" ""

say "get: the second generation behind its password (AES through CNG, the library written out)"
WINEDEBUG=+loaddll cli get-v2 0 get 10.77.1.13 --password-file passwords.txt
expect_eq "get v2 name" "$(field get-v2 target 10.77.1.13 name)" "Meter room"
expect_eq "get v2 baud" "$(field get-v2 target 10.77.1.13 baud_rate)" 19200
expect_eq "get v2 commands" "$(commands_of 10.77.1.13 | paste -sd'|')" "01 00 08 61 64 6D 69 6E 00 00 00|05 00 00"
# Wine's trace doubles the backslashes of a path.
grep -Eqi 'Loaded L"[^"]*\\\\corvane-[0-9]+\\\\ethernetv2api_[0-9]+\.dll".*: native' "$work/get-v2.err" ||
  fail "get v2: the second-generation library was not loaded from the run's own folder:" \
    "$(grep -i 'ethernet' "$work/get-v2.err")"
grep -qi 'Loaded L"[^"]*bcrypt.dll"' "$work/get-v2.err" || fail "get v2: CNG (bcrypt.dll) was not loaded"
left=$(find "$WINEPREFIX/drive_c" -maxdepth 6 -type d -name 'corvane-*' 2>/dev/null)
[ -z "$left" ] || fail "get v2: the run's library folder was left behind: $left"

say "set: a name and an address, verified after the restart"
cli set-v2 0 set 10.77.1.12 --name "Tank 2" --ip 10.77.1.22
expect_eq "set v2 result" "$(field set-v2 target 10.77.1.12 result)" verified
expect_eq "set v2 ip" "$(field set-v2 target 10.77.1.12 ip)" 10.77.1.22
expect_eq "set v2 changes" "$(changes_of 10.77.1.12)" \
  "04 00 27 07 1E 54 61 6E 6B 20 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 04 0A 4D 01 16|02 00 00"
expect_eq "set v2 read back at the new address" "$(commands_of 10.77.1.22)" "05 00 00"
cli set-v1 0 set 10.77.1.11 --name "Pump 2" --ip 10.77.1.21 --password-file passwords.txt
expect_eq "set v1 result" "$(field set-v1 target 10.77.1.11 result)" verified
expect_eq "set v1 changes" "$(changes_of 10.77.1.11)" '$SBNPump 2|$SLI10.77.1.21|$SYCR'
expect_eq "set v1 read back at the new address" "$(commands_of 10.77.1.21 | head -2 | paste -sd'|')" \
  '$LOG003f14fde64bd8be|$GBM'

say "restart: waited for until it answers again"
cli restart 0 restart 10.77.2.10
expect_eq "restart result" "$(field restart target 10.77.2.10 result)" restarted
expect_eq "restart changes" "$(changes_of 10.77.2.10)" '$SYCR'

say "backup, then apply a plan with 4 jobs"
cli backup 0 backup --output site.json --ip 10.77.1.10-22,10.77.2.10-11 --expect 6 --password-file passwords.txt
expect_eq "backup converters" "$(grep -c '"mac"' "$work/run/site.json")" 6
printf 'mac,new_name\r\n00:1A:2B:01:00:10,Boiler 2\r\n00:1A:2B:01:00:11,Pump 3\r\n00:1A:2B:02:00:13,Meter 2\r\n00:1A:2B:02:00:21,Bay 2\r\n' \
  >"$work/run/plan.csv"
cli apply 0 apply plan.csv --jobs 4 --password-file passwords.txt --ip 10.77.1.10-22,10.77.2.10-11
for mac in 00:1A:2B:01:00:10 00:1A:2B:01:00:11 00:1A:2B:02:00:13 00:1A:2B:02:00:21; do
  expect_eq "apply $mac" "$(field apply mac "$mac" state)" verified
done
expect_eq "apply rows" "$(rows apply)" 4
expect_eq "apply 10.77.1.10" "$(changes_of 10.77.1.10)" '$SBNBoiler 2|$SYCR'
expect_eq "apply 10.77.1.21" "$(changes_of 10.77.1.21)" '$SBNPump 3|$SYCR'
expect_eq "apply 10.77.1.13" "$(changes_of 10.77.1.13)" \
  "04 00 21 07 1E 4D 65 74 65 72 20 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00|02 00 00"
expect_eq "apply 10.77.2.11" "$(changes_of 10.77.2.11)" \
  "04 00 21 07 1E 42 61 79 20 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00|02 00 00"
for untouched in 10.77.1.22 10.77.2.10; do
  expect_eq "apply leaves $untouched alone" "$(changes_of "$untouched")" ""
done
cli diff 1 diff site.json --ip 10.77.1.10-22,10.77.2.10-11 --password-file passwords.txt
expect_eq "diff" "$(awk -F'\t' 'NR > 1 && $3 == "name" { print $1 "=" $5 }' "$work/diff.out" | sort | paste -sd' ')" \
  "00:1A:2B:01:00:10=Boiler 2 00:1A:2B:01:00:11=Pump 3 00:1A:2B:02:00:13=Meter 2 00:1A:2B:02:00:21=Bay 2"

say "backup with 64 jobs: 70 converters read at once"
cli many 0 backup --output many.json --ip 10.77.3.10-79 --expect 70 --jobs 64
expect_eq "backup of 70" "$(grep -c '"mac"' "$work/run/many.json")" 70
expect_eq "every one of the 70 read" \
  "$(tail -n +"$((mark + 1))" "$commands" | awk '$2 == "$GOI" || ($2 " " $3 " " $4) == "05 00 00" { print $1 }' | sort -u | wc -l)" 70

say "bus scan: the RS-485 bus behind a converter, through Winsock"
cli busscan 0 bus scan 10.77.1.10 --slaves 1-3 --yes --format tsv
expect_eq "bus scan slave 1" "$(field busscan slave 1 state)" answered
expect_eq "bus scan slave 1 registers" "$(field busscan slave 1 registers)" 100
expect_eq "bus scan slave 2" "$(field busscan slave 2 state)" silent
expect_eq "bus scan requests" "$(commands_of 10.77.1.10 | grep -c '^bus 0[1-3] 03 00 00 00 01 ')" 3

done_at=$(date +%s)
say "times: archive and network $((wine_started - started)) s, Wine start $((wine_ready - wine_started)) s, cases $((done_at - wine_ready)) s"
if [ "$failures" -ne 0 ]; then
  say "FAILED: $failures checks"
  exit 1
fi
say "every case passed"
exit 0
