#!/usr/bin/env bash
# Corvane's one entry point for building, testing and demonstrating.
#
#   ./corvane.sh demo   build, start a simulated converter network and run Corvane on it
#                       (--lang 1..4 picks the language; --cli [VERB] [ARGS] runs corvane-cli there)
#   ./corvane.sh test   install what the build needs, build, run every test
#                       (also the Windows build's tests under Wine)
#                       (--asan: the suite under Address+UB sanitizers; --tsan: threads;
#                        --linux / --windows: one platform only)
#   ./corvane.sh fuzz [seconds]   run every fuzz target for that long (default 60)
#   ./corvane.sh bench  release build, benchmarks on a simulated network, one figure a line
#   ./corvane.sh build  configure and build only
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${CORVANE_BUILD_DIR:-$ROOT/build}

# Debian packages the build, the tests and the demo need.
PACKAGES=(
  cmake ninja-build clang libclang-rt-14-dev g++ pkg-config
  libgtest-dev libgmock-dev googletest
  libssl-dev qt6-base-dev qt6-base-dev-tools qt6-svg-dev libboost-stacktrace-dev
  libcli11-dev nlohmann-json3-dev scdoc libxcb1-dev
  iproute2 procps xvfb xauth x11-utils xdotool imagemagick man-db
)
# The Windows build: the mingw-w64 cross compiler, and Wine to run its tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local build_type=${1:-RelWithDebInfo}
  shift || true
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCORVANE_WERROR=ON "$@"
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

run_linux_tests() {
  configure_and_build RelWithDebInfo
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

# The Windows build (mingw-w64) and its tests under Wine, in build-win.
run_windows_tests() {
  CORVANE_WIN_BUILD_DIR=$ROOT/build-win "$ROOT/tests/windows/run.sh"
}

cmd_test() {
  export QT_QPA_PLATFORM=offscreen
  case "${1:-}" in
    --asan)
      install_deps
      # AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
      BUILD_DIR=$ROOT/build-asan configure_and_build RelWithDebInfo -DCORVANE_SANITIZE=address -DCORVANE_FUZZ=OFF
      (cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp ctest --output-on-failure -j "$(nproc)" --timeout 900)
      ;;
    --tsan)
      install_deps
      # ThreadSanitizer over the transport, discovery, configuration and command-line tests
      # (the windows are left out of this build: none of their tests run here).
      BUILD_DIR=$ROOT/build-tsan configure_and_build RelWithDebInfo -DCORVANE_SANITIZE=thread -DCORVANE_FUZZ=OFF -DCORVANE_WITH_QT=OFF
      (cd "$ROOT/build-tsan" && ctest --output-on-failure -j "$(nproc)" --timeout 900 \
        -R '^(Ethernet|Transport|Aes128Cbc|Xtea|SocketErrors|Settings|CipherFrame|FirstGeneration|SecondGeneration|TraceLog|NamedMutex|HostText|DiscoveryTest|SearchLab|DecodeReply|TEthernet|Model|V1|V2|Binding|ConfigSim|TEA|IsValidIp|AtoL|LoginKey|ReplyWait|InetAddr|ParseFirmwareText|FormatTenths|AddressList|Csv|Output|Targets|SetRequestCheck|CliLab|SiteLab)')
      ;;
    --linux)
      install_deps
      run_linux_tests
      ;;
    --windows)
      install_deps "${WINDOWS_PACKAGES[@]}"
      run_windows_tests
      ;;
    "")
      install_deps "${WINDOWS_PACKAGES[@]}"
      run_linux_tests
      run_windows_tests
      ;;
    *)
      echo "usage: $0 test [--asan|--tsan|--linux|--windows]" >&2
      exit 2
      ;;
  esac
}

cmd_fuzz() {
  install_deps
  BUILD_DIR=$ROOT/build configure_and_build RelWithDebInfo -DCORVANE_FUZZ=ON
  exec "$ROOT/tests/fuzz/run_fuzzers.sh" "$ROOT/build" "${1:-60}"
}

cmd_bench() {
  install_deps
  exec "$ROOT/bench/run.sh" "$@"
}

cmd_demo() {
  install_deps
  configure_and_build RelWithDebInfo
  if [ "${1:-}" = "--cli" ]; then
    shift
    exec "$ROOT/sim/demo.sh" "$BUILD_DIR" "$@"
  fi
  exec "$ROOT/sim/demo_app.sh" "$BUILD_DIR" "$@"
}

case "${1:-}" in
  test) shift; cmd_test "$@" ;;
  demo) shift; cmd_demo "$@" ;;
  fuzz) shift; cmd_fuzz "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  build) shift; install_deps; configure_and_build "${@:-RelWithDebInfo}" ;;
  *)
    echo "usage: $0 {demo|test|fuzz|bench|build}" >&2
    exit 2
    ;;
esac
