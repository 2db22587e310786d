#!/usr/bin/env bash
# Corvane's benchmark: a Release build in build-bench/, simulated converters
# in network namespaces of its own, one line per figure ("name: value unit",
# then "ratio: x" where there is a reference). Root only (namespaces).
#
#   bench/run.sh [--no-build] [--only discovery|idle|config|startup|scale10k|cli|bus|exporter|commission|windows]
#
# Networks (each its own PC namespace and converter namespace, removed on exit):
#   scale   10.77.0.0/16  1,000 converters of both generations on one veth pair
#                         (the commissioning part, last, moves them to 10.77.100.1 on)
#   idle    10.76.0.0/24  no converter at all (idle search, restart wait, start-up,
#                         the waiting of the command line's jobs)
#   config  10.78.1.0/24  one converter of each generation and a silent one
#   10k     10.75.0.0/16  10,000 converters of both generations (part scale10k only)
#   bus     10.74.0.0/16  one converter with a 9600-baud bus of three slaves, and 100
#                         with two slaves each (part bus)
# Nothing is sent on the machine's own interfaces. With Wine, the Windows build's
# corvane-cli.exe (build-win, built when missing and the cross compiler is
# there) is measured on the scale network too, against the Linux build.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$ROOT/build-bench
CONVERTERS=1000
MANY_CONVERTERS=10000
STARTUP_RUNS=41
WAITED_ON=100
JOBS1_SAMPLE=${CORVANE_BENCH_JOBS1_SAMPLE:-100}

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
  cmake --build "$BUILD" -j"$(nproc)" --target corvane corvane-cli corvane-sim corvane-bench corvane-bench-window >&2
fi
for f in corvane corvane-cli corvane-sim corvane-bench corvane-bench-window; do
  [ -x "$BUILD/$f" ] || { echo "bench: $BUILD/$f is missing" >&2; exit 1; }
done

# shellcheck source=../sim/netns-lib.sh
source "$ROOT/sim/netns-lib.sh"
WORK=$(mktemp -d /tmp/corvane-bench.XXXXXX)
BUSY=()
stop_busy() {
  for pid in "${BUSY[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${BUSY[@]}"; do wait "$pid" 2>/dev/null || true; done
  BUSY=()
}
# Two processes that keep a core busy each, beside the part that follows.
start_busy() {
  for _ in 1 2; do
    (while :; do :; done) &
    BUSY+=($!)
  done
}
WINESERVER=""
finish() {
  stop_busy
  if [ -n "$WINESERVER" ]; then "$WINESERVER" -k >/dev/null 2>&1 || true; fi
  lab_cleanup
  # CORVANE_BENCH_KEEP=1 keeps the simulators' logs and the reports.
  if [ "${CORVANE_BENCH_KEEP:-0}" = 1 ]; then echo "bench: kept $WORK" >&2; else rm -rf "$WORK"; fi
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

# COUNT converters on NET.0.0/16: NET.1.1 onwards, 250 to a /24, alternately
# of each generation, MACs 00:1A:2B:MAC3:xx:xx.
converters_ini() {
  local count=$1 net=$2 mac3=$3 i
  for ((i = 0; i < count; i++)); do
    printf '[converter]\nip = %s.%d.%d/16\nmac = 00:1A:2B:%s:%02X:%02X\ngeneration = %d\n' \
      "$net" $((1 + i / 250)) $((1 + i % 250)) "$mac3" $((i >> 8)) $((i & 255)) $((1 + i % 2))
    [ $((i % 2)) -eq 1 ] && printf 'firmware = NXR-730 2.10\n'
    printf 'name = Bench %04d\ngateway = %s.0.254\n\n' "$i" "$net"
  done
}
converters_ini "$CONVERTERS" 10.77 10 >"$WORK/scale.ini"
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
if part scale10k; then
  converters_ini "$MANY_CONVERTERS" 10.75 20 >"$WORK/many.ini"
  lab_add_ns pc10k; lab_add_ns conv10k
  lab_link pc10k eth0 10.75.0.1/16 conv10k eth0 10.75.0.254/16
  start_sim conv10k "$WORK/many.ini" eth0
fi

mkdir -p "$WORK/registry" "$WORK/home" "$WORK/runtime" && chmod 700 "$WORK/runtime"
APP_ENV=(env QT_QPA_PLATFORM=offscreen CORVANE_REGISTRY_DIR="$WORK/registry" HOME="$WORK/home"
  XDG_RUNTIME_DIR="$WORK/runtime" TMPDIR="$WORK")
in_ns() {
  local name=$1
  shift
  # The offscreen platform's notes about window features it lacks are noise here.
  # shellcheck disable=SC2086  # CORVANE_BENCH_WRAP: words put before the program (a profiler)
  ip netns exec "$(lab_ns "$name")" "${APP_ENV[@]}" ${CORVANE_BENCH_WRAP:-} "$@" </dev/null \
    2> >(grep -v 'This plugin does not support' >&2)
}

echo "# corvane bench: $(nproc) cores, $CONVERTERS simulated converters, $(date -u '+%Y-%m-%d %H:%M UTC')"
if part discovery; then
  in_ns pcscale "$BUILD/corvane-bench" search discovery
  # The same search with two busy processes beside it.
  start_busy
  in_ns pcscale "$BUILD/corvane-bench" search discovery_busy | grep -E 'listed|first_request|stall'
  stop_busy
fi
if part idle; then
  # The processor share without the stall probe (its timer would wake the
  # thread 500 times a second), then the stall with it.
  in_ns pcidle "$BUILD/corvane-bench" search idle --restart-wait --no-probe
  in_ns pcidle "$BUILD/corvane-bench" search idle | grep -E 'stall'
  in_ns pcidle "$BUILD/corvane-bench" search idle_still_busy_bar --restart-wait --still-busy-bar --no-probe | grep -E 'cpu'
fi
if part config; then in_ns pccfg "$BUILD/corvane-bench" config 10.78.1.10 10.78.1.11 10.78.1.12 5005; fi
if part startup; then
  in_ns pcidle "$BUILD/corvane-bench" startup "$BUILD/corvane" "$BUILD/corvane-bench-window" "$STARTUP_RUNS"
fi
if part scale10k; then
  in_ns pc10k "$BUILD/corvane-bench" search scale10k | grep -E 'listed|first_request|stall|rss_after'
fi
if part cli; then in_ns pcscale "$BUILD/corvane-bench" cli "$BUILD/corvane-cli" "$CONVERTERS"; fi

# Seconds that `corvane-cli ARGS` takes from start to exit in namespace pcscale
# (its output in $WORK/out.json); its messages are shown when it failed for
# some converters (the figures beside count those that succeeded), nothing
# when it could not run at all.
cli_seconds() { program_seconds "$BUILD/corvane-cli" "$@"; }
# The same for any program and its arguments (corvane-cli.exe under Wine).
program_seconds() {
  local start end status=0
  start=$EPOCHREALTIME
  in_ns pcscale "$@" >"$WORK/out.json" 2>"$WORK/cli.err" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" != 0 ]; then
    tail -n 20 "$WORK/cli.err" >&2
    case $status in 1 | 3 | 4) ;; *) return 0 ;; esac
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# fastest_read PROGRAM...: the fastest of five single reads of either
# generation (10.77.1.1 and 10.77.1.2), in seconds.
fastest_read() {
  local fastest="" t target
  for _ in 1 2 3 4 5; do
    for target in 10.77.1.1 10.77.1.2; do
      t=$(program_seconds "$@" get "$target" --format json)
      [ -n "$t" ] && fastest=$(awk -v a="$fastest" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
  done
  echo "$fastest"
}

# The Windows program under Wine (its prefix started in the PC's namespace,
# where Wine's server makes the program's sockets), for the same converters as
# the Linux build's figures (before the commissioning moves them): discover
# --expect and the fastest single read, each beside the Linux build's,
# measured here, as a ratio to it.
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
if part windows && [ -n "$wine" ]; then
  win_build=$ROOT/build-win
  if [ ! -f "$win_build/corvane-cli.exe" ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    cmake -S "$ROOT" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WITH_QT=OFF -DCORVANE_BUILD_TESTS=OFF >"$WORK/win-configure.log" 2>&1 &&
      cmake --build "$win_build" -j"$(nproc)" --target corvane-cli >&2 || cat "$WORK/win-configure.log" >&2
  fi
  for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINESERVER=$candidate; break; fi
  done
  if [ -f "$win_build/corvane-cli.exe" ] && [ -n "$WINESERVER" ]; then
    export WINEPREFIX=$WORK/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    in_ns pcscale "$WINESERVER" -p
    in_ns pcscale "$wine" wineboot -i >/dev/null 2>&1
    exe=("$wine" "$win_build/corvane-cli.exe")
    linux_discover=$(cli_seconds discover --expect "$CONVERTERS" --format json)
    windows_discover=$(program_seconds "${exe[@]}" discover --expect "$CONVERTERS" --format json)
    windows_listed=$(grep -c '"mac"' "$WORK/out.json" || true)
    linux_get=$(fastest_read "$BUILD/corvane-cli")
    windows_get=$(fastest_read "${exe[@]}")
    awk -v ld="$linux_discover" -v wd="$windows_discover" -v wl="$windows_listed" -v n="$CONVERTERS" \
      -v lg="$linux_get" -v wg="$windows_get" 'BEGIN {
      if (ld != "" && wd != "")
        printf "windows.discover_expect: %.0f ms (corvane-cli.exe discover --expect %d under Wine, start to exit, %d listed)  ratio: %.2f (to the Linux build'"'"'s %.0f ms)\n", wd * 1000, n, wl, wd / ld, ld * 1000
      if (lg != "" && wg != "")
        printf "windows.get: %.1f ms (corvane-cli.exe get of one converter under Wine, the fastest of ten)  ratio: %.2f (to the Linux build'"'"'s %.1f ms)\n", wg * 1000, wg / lg, lg * 1000
    }'
  else
    echo "bench: no Windows figures: $win_build/corvane-cli.exe is missing" >&2
  fi
fi

if part bus; then
  # The bus behind one converter: 9600 baud, three slaves, replies 2 ms after
  # the request, the converter's packet time-out 10 ms; and 100 converters'
  # buses of two slaves each, scanned at once.
  {
    printf '[converter]\nip = 10.74.0.10/16\nmac = 00:1A:2B:07:00:10\ngeneration = 2\nfirmware = NXR-730 2.10\n'
    printf 'baud_rate = 9600\nbus_baud = 9600\npack_timeout = 10\n\n'
    for slave in 1 100 200; do printf '[slave]\naddress = %d\nholding = %d\ndelay_ms = 2\n\n' "$slave" "$slave"; done
    for ((i = 1; i <= 100; i++)); do
      printf '[converter]\nip = 10.74.1.%d/16\nmac = 00:1A:2B:07:01:%02X\ngeneration = 2\n' "$i" "$i"
      printf 'firmware = NXR-730 2.10\nbaud_rate = 9600\nbus_baud = 9600\npack_timeout = 10\n\n'
      printf '[slave]\naddress = 1\nholding = 1\ndelay_ms = 2\n\n[slave]\naddress = 7\nholding = 7\ndelay_ms = 2\n\n'
    done
  } >"$WORK/bus.ini"
  lab_add_ns pcbus; lab_add_ns convbus
  lab_link pcbus eth0 10.74.0.1/16 convbus eth0 10.74.0.254/16
  start_sim convbus "$WORK/bus.ini" eth0
  # The scan's own time, from its summary line ("... (247 asked in 33.512 s)").
  scan_seconds() {
    in_ns pcbus "$BUILD/corvane-cli" bus scan "$@" --yes --format json >"$WORK/bus.json" 2>"$WORK/bus.err" || true
    sed -n 's/.*asked in \([0-9.]*\) s).*/\1/p' "$WORK/bus.err" | sort -n | tail -n 1
  }
  one=$(scan_seconds 10.74.0.10 --port 4001 --timeout 100)
  answered=$(grep -c '"state": "answered"' "$WORK/bus.json" || true)
  # The bus's floor for the same scan: every request's bytes on the wire
  # (8 bytes, ten bits each) and the silence of 3.5 characters that ends it;
  # for a slave that answers, its 2 ms, its reply's 7 bytes and their
  # silence, and the converter's 10 ms packet time-out; for a silent
  # address, the wait the scan gives it (the reply's longest time on the
  # wire, the packet time-out and the 100 ms --timeout).
  awk -v t="$one" -v a="$answered" 'BEGIN {
    byte = 10 / 9600; gap = 3.5 * byte * 1000
    request = 8 * byte * 1000 + gap
    reply = 2 + 7 * byte * 1000 + gap + 10
    silent_wait = int(8 * byte * 1000 + 7 * byte * 1000 + 2 * gap + 0.999) + 10 + 100
    floor = (247 * request + a * reply + (247 - a) * (silent_wait - request)) / 1000
    printf "bus.scan: %.2f s (247 addresses of a 9600-baud bus, %d slaves answered)  ratio: %.3f (to the bus'"'"'s floor of %.2f s)\n", t, a, t / floor, floor
  }'
  single=$(scan_seconds 10.74.1.1 --port 4001 --slaves 1-20 --timeout 100)
  targets=()
  for ((i = 1; i <= 100; i++)); do targets+=("10.74.1.$i"); done
  start=$EPOCHREALTIME
  in_ns pcbus "$BUILD/corvane-cli" bus scan "${targets[@]}" --port 4001 --slaves 1-20 --timeout 100 --jobs 100 --yes \
    --format json >"$WORK/bus-site.json" 2>"$WORK/bus-site.err" || true
  end=$EPOCHREALTIME
  slowest=$(sed -n 's/.*asked in \([0-9.]*\) s).*/\1/p' "$WORK/bus-site.err" | sort -n | tail -n 1)
  site_answered=$(grep -c '"state": "answered"' "$WORK/bus-site.json" || true)
  awk -v a="$start" -v b="$end" -v one="$single" -v slow="$slowest" -v n="$site_answered" 'BEGIN {
    printf "bus.site_scan: %.2f s (100 converters'"'"' buses, 20 addresses each, at once, start to exit; %d slaves answered; the slowest scan %.2f s)  ratio: %.2f (to one bus'"'"' scan of %.2f s)\n", b - a, n, slow, slow / one, one
  }'
fi

if part exporter; then
  # corvane-cli exporter over the scale network's 1,000 converters, with
  # their backup: refreshes back to back (--interval 1, shorter than a
  # refresh), availability only and with every converter's settings read.
  # A refresh's time is what its log line says; its processor time is the
  # exporter's user and system time (/proc/PID/stat) over refreshes 2 to 6
  # (the first also extracts the libraries); the scrapes of /metrics are
  # timed by curl while the reading refreshes run.
  in_ns pcscale "$BUILD/corvane-cli" backup --ip 10.77.1.1-250,10.77.2.1-250,10.77.3.1-250,10.77.4.1-250 \
    --timeout 1 -o "$WORK/exporter-site.json" 2>"$WORK/exporter-backup.err" || cat "$WORK/exporter-backup.err" >&2
  exporter_refreshes() { grep -c ' refresh: ' "$1" || true; }
  exporter_until() {
    for _ in $(seq 1200); do [ "$(exporter_refreshes "$1")" -ge "$2" ] && return 0; sleep 0.05; done
    echo "bench: the exporter made no refresh $2: $(tail -n 3 "$1")" >&2
    return 1
  }
  exporter_part() {
    local label=$1 log=$WORK/exporter-$1.log pid ticks0 ticks1 scrapes=$WORK/exporter-$1.scrapes
    shift
    ip netns exec "$(lab_ns pcscale)" "$BUILD/corvane-cli" exporter --listen 127.0.0.1:9730 \
      --site "$WORK/exporter-site.json" --interval 1 --timeout 2 "$@" </dev/null >/dev/null 2>"$log" &
    pid=$!
    exporter_until "$log" 1 || { kill "$pid"; wait "$pid" 2>/dev/null; return 0; }
    ticks0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    : >"$scrapes"
    while [ "$(exporter_refreshes "$log")" -lt 6 ]; do
      ip netns exec "$(lab_ns pcscale)" curl -so /dev/null -w '%{time_total}\n' http://127.0.0.1:9730/metrics >>"$scrapes"
      sleep 0.1
    done
    ticks1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    sed -n 's/.* refresh: \([0-9]*\) up.*errors, \([0-9.]*\) s$/\1 \2/p' "$log" | sed -n '2,6p' |
      awk -v label="$label" -v cpu="$((ticks1 - ticks0))" -v hz="$(getconf CLK_TCK)" -v n="$CONVERTERS" '
        { up += $1; seconds += $2; count++ }
        END {
          if (count == 0) exit
          per = cpu / hz / count
          printf "exporter.refresh_%s: %.2f s (%d converters, %.0f up on average; the mean of %d refreshes)\n", label, seconds / count, n, up / count, count
          printf "exporter.refresh_%s_cpu: %.3f s of processor time per refresh (%.0f %% of a core while it runs)\n", label, per, 100 * per / (seconds / count)
        }'
    sort -n "$scrapes" | awk -v label="$label" '{ t[NR] = $1 } END {
      if (NR > 0) printf "exporter.scrape_during_%s: %.2f ms median, %.2f ms slowest (%d scrapes of /metrics while the refreshes ran)\n", label, 1000 * t[int((NR + 1) / 2)], 1000 * t[NR], NR
    }'
  }
  exporter_part availability --availability-only
  exporter_part settings
fi

if part commission; then
  # Linux keeps one neighbour (ARP) table for all namespaces, by default of
  # at most 1024 entries (net.ipv4.neigh.default.gc_thresh3) that it may
  # drop: reading 1,000 converters and then reaching them at 1,000 new
  # addresses overflows it ("neighbor table overflow" in the kernel's log),
  # and converters then fail at random. Permanent entries are not counted,
  # so the PC side knows every converter address of this part beforehand;
  # the machine's own table is left alone.
  conv_mac=$(ip -n "$(lab_ns convscale)" -br link show eth0 | awk '{ print $3 }')
  for third in 1 2 3 4 100 101 102 103 104; do
    for ((host = 1; host <= 254; host++)); do
      echo "neigh replace 10.77.$third.$host lladdr $conv_mac dev eth0 nud permanent"
    done
  done >"$WORK/neighbours.batch"
  ip -n "$(lab_ns pcscale)" -batch "$WORK/neighbours.batch"
  # Converters waited on that never answer: addresses held by the idle
  # network's converter namespace, where nothing listens.
  for ((i = 0; i < WAITED_ON; i++)); do echo "addr add 10.76.0.$((100 + i))/24 dev eth0"; done >"$WORK/waited.batch"
  ip -n "$(lab_ns convidle)" -batch "$WORK/waited.batch"
  in_ns pcidle "$BUILD/corvane-bench" waiting "$WAITED_ON" 10.76.0.100 10

  targets=()
  for ((i = 0; i < CONVERTERS; i++)); do targets+=("10.77.$((1 + i / 250)).$((1 + i % 250))"); done
  # The default number of jobs, or CORVANE_BENCH_JOBS to try another.
  jobs=${CORVANE_BENCH_JOBS:-$(sed -n 's/.*kDefaultJobs = \([0-9]*\);.*/\1/p' "$ROOT/src/ops/commands.h")}
  fastest=$(fastest_read "$BUILD/corvane-cli")
  # One at a time, each read takes its full time (the login's half-second
  # pause included): the first JOBS1_SAMPLE converters, scaled to all.
  one=$(cli_seconds get --jobs 1 --format json "${targets[@]:0:$JOBS1_SAMPLE}")
  one_read=$(grep -c '"result": "read"' "$WORK/out.json" || true)
  all=$(cli_seconds get --jobs "$jobs" --format json "${targets[@]}")
  all_read=$(grep -c '"result": "read"' "$WORK/out.json" || true)
  awk -v f="$fastest" -v one="$one" -v all="$all" -v j="$jobs" -v n="$CONVERTERS" -v r1="$one_read" -v ra="$all_read" \
    -v s="$JOBS1_SAMPLE" 'BEGIN {
    one_all = one * n / s
    printf "commission.single_read_fastest: %.1f ms (corvane-cli get of one converter, start to exit)\n", f * 1000
    printf "commission.read_all_jobs_1: %.1f s (%d converters read in %.2f s, x %d)\n", one_all, r1, one, n / s
    printf "commission.read_all: %.2f s (jobs %d, %d of %d read)  ratio: %.1f times faster than jobs 1\n", all, j, ra, n, one_all / all
    printf "commission.read_all_bound: %.2f s (2 x fastest single read x %d / jobs)  ratio: %.2f\n", 2 * f * n / j, n, all / (2 * f * n / j)
  }'

  # A plan that renames every converter and numbers them from 10.77.100.1.
  in_ns pcscale "$BUILD/corvane-cli" backup --ip 10.77.1.1-250,10.77.2.1-250,10.77.3.1-250,10.77.4.1-250 \
    --timeout 1 -o "$WORK/site.json" 2>"$WORK/backup.err" || cat "$WORK/backup.err" >&2
  in_ns pcscale "$BUILD/corvane-cli" plan "$WORK/site.json" -o "$WORK/plan.csv" --number-from 10.77.100.1
  awk -F, -v OFS=, 'NR == 1 { for (c = 1; c <= NF; c++) if ($c == "new_name") col = c; print; next }
                    { $col = "Renamed " NR - 1; print }' "$WORK/plan.csv" >"$WORK/plan-named.csv"
  t=$(cli_seconds apply "$WORK/plan-named.csv" --jobs "$jobs" --report "$WORK/report.json" --format json)
  verified=$(grep -c '"state": "verified"' "$WORK/report.json" || true)
  awk -v t="$t" -v j="$jobs" -v v="$verified" -v n="$CONVERTERS" 'BEGIN {
    printf "commission.apply: %.1f s (jobs %d, %d of %d verified)  ratio: %.2f (to 60 s)\n", t, j, v, n, t / 60
  }'
fi
