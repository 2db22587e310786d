#!/usr/bin/env bash
# Corvane's one entry point for building, testing and demonstrating.
#
#   ./corvane.sh demo   build, start a simulated converter network and run Corvane on it
#                       (--lang 1..4 picks the language; --cli searches from the command line)
#   ./corvane.sh test   install what the build needs, build, run every test
#                       (--asan: the suite under Address+UB sanitizers; --tsan: threads)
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
  iproute2 procps xvfb xauth x11-utils xdotool imagemagick
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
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

cmd_test() {
  install_deps
  export QT_QPA_PLATFORM=offscreen
  case "${1:-}" in
    --asan)
      # AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
      BUILD_DIR=$ROOT/build-asan configure_and_build RelWithDebInfo -DCORVANE_SANITIZE=address -DCORVANE_FUZZ=OFF
      (cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp ctest --output-on-failure -j "$(nproc)" --timeout 900)
      ;;
    --tsan)
      # ThreadSanitizer over the transport, discovery and configuration tests.
      BUILD_DIR=$ROOT/build-tsan configure_and_build RelWithDebInfo -DCORVANE_SANITIZE=thread -DCORVANE_FUZZ=OFF
      (cd "$ROOT/build-tsan" && ctest --output-on-failure -j "$(nproc)" --timeout 900 \
        -R '^(Ethernet|Transport|Aes128Cbc|Xtea|SocketErrors|Settings|CipherFrame|FirstGeneration|SecondGeneration|TraceLog|NamedMutex|HostText|DiscoveryTest|SearchLab|DecodeReply|TEthernet|Model|V1|V2|Binding|ConfigSim|TEA|IsValidIp|AtoL|LoginKey)')
      ;;
    "")
      configure_and_build RelWithDebInfo
      (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
      ;;
    *)
      echo "usage: $0 test [--asan|--tsan]" >&2
      exit 2
      ;;
  esac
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
  build) shift; install_deps; configure_and_build "${@:-RelWithDebInfo}" ;;
  *)
    echo "usage: $0 {demo|test|build}" >&2
    exit 2
    ;;
esac
