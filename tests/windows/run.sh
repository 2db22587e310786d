#!/usr/bin/env bash
# Builds the Windows side of Corvane with mingw-w64 into build-win and runs its
# tests under Wine: the platform layer (Winsock, registry, folders, named
# mutex, CNG), discovery, the configuration protocols, both transport DLLs
# through LoadLibrary/GetProcAddress against loopback peers, their export
# tables, and the executable's embedded libraries. Then, when CORVANE_SIM
# names the Linux build's corvane-sim, the end-to-end stage (e2e.sh): the
# Windows archive unpacked into a fresh Wine prefix, run against simulated
# converters in network namespaces.
#
#   tests/windows/run.sh [ctest arguments...]
#
# CORVANE_WIN_BUILD_DIR (default build-win), CORVANE_JOBS (default 2) and
# CORVANE_WIN_BUILD_TYPE (default RelWithDebInfo; empty: unoptimised, quickest)
# change the build.
#
# Installs nothing. Needs the Debian packages g++-mingw-w64-x86-64-posix,
# wine64, googletest, cmake and ninja-build. Exits 0 when every test passed,
# 1 when a test failed, 2 when a tool is missing or the build failed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${CORVANE_WIN_BUILD_DIR:-$root/build-win}
jobs=${CORVANE_JOBS:-2}
build_type=${CORVANE_WIN_BUILD_TYPE-RelWithDebInfo}
started=$(date +%s)

say() { printf '[windows] %s\n' "$*"; }

missing=()
for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
            x86_64-w64-mingw32-objdump cmake ninja ctest; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
wineserver=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver 2>/dev/null)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done
[ -n "$wine" ] || missing+=("wine64 (package wine64)")
[ -n "$wineserver" ] || missing+=("wineserver (package wine64)")
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("/usr/src/googletest (package googletest)")
if [ ${#missing[@]} -gt 0 ]; then
  say "missing: ${missing[*]}"
  say "install: apt-get install g++-mingw-w64-x86-64-posix wine64 googletest cmake ninja-build"
  exit 2
fi

say "configuring $build"
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
      -DCORVANE_WITH_QT=OFF -DCORVANE_BUILD_SIM=OFF -DCORVANE_FUZZ=OFF -DCORVANE_BUILD_TESTS=ON \
      >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  say "configure failed"
  exit 2
fi
say "building (-j$jobs)"
if ! cmake --build "$build" -j "$jobs"; then
  say "build failed"
  exit 2
fi
built=$(date +%s)

# One Wine server for the whole run, in a prefix of the build folder. Its
# first start creates the prefix; the helper processes it starts get no
# terminal or pipe of ours, so CTest never waits for them.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
stop_wine() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
"$wineserver" -p >/dev/null 2>&1 </dev/null
say "starting Wine in $WINEPREFIX"
if ! "$wine" wineboot -i >"$build/wineboot.log" 2>&1 </dev/null; then
  cat "$build/wineboot.log"
  say "Wine did not start"
  exit 2
fi
booted=$(date +%s)

say "running the tests under $wine"
(cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure "$@") | tee "$build/ctest.log"
status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -1)

# A test program that failed without printing a line never reached its main:
# Wine did not start it (its own messages are off, WINEDEBUG=-all). Such
# tests, and only such, run once more, with Wine's error messages on; a test
# that failed having printed anything stays failed.
if [ "$status" -ne 0 ]; then
  unstarted=$(awk '
    / Test +#[0-9]+: .*\*\*\*(Failed|Exception)/ { name = $4; getline next1; getline next2
      if (next1 == "" && (next2 ~ /^ *(Start +[0-9]+:|[0-9]+\/[0-9]+ Test)/ || next2 == "")) print name
      else failed_with_output = 1 }
    END { if (failed_with_output) print "-" }' "$build/ctest.log")
  if [ -n "$unstarted" ] && ! grep -qx -- - <<<"$unstarted"; then
    say "not started by Wine, run once more: $(tr '\n' ' ' <<<"$unstarted")"
    pattern="^($(paste -sd'|' <<<"$unstarted"))\$"
    (cd "$build" && WINEDEBUG=err+all ctest --timeout 120 --output-on-failure -R "$pattern") | tee -a "$build/ctest.log"
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] && summary="$summary; passed when run once more"
  fi
fi

say "${summary:-no test summary}"
say "times: build $((built - started)) s, Wine start $((booted - built)) s, tests $(( $(date +%s) - booted )) s"
stop_wine

e2e_status=0
if [ -n "${CORVANE_SIM:-}" ]; then
  say "the end-to-end stage"
  "$root/tests/windows/e2e.sh" "$build" "$CORVANE_SIM"
  e2e_status=$?
else
  say "no end-to-end stage: CORVANE_SIM does not name the Linux corvane-sim"
fi

if [ "$status" -ne 0 ] || [ "$e2e_status" -eq 1 ]; then
  say "FAILED"
  exit 1
fi
if [ "$e2e_status" -ne 0 ]; then
  say "the end-to-end stage could not run"
  exit 2
fi
say "all Windows tests passed"
exit 0
