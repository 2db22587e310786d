#!/usr/bin/env bash
# Corvane's one entry point for building, testing, demonstrating and packaging.
#
#   ./corvane.sh demo   install what the demo needs, build only what it runs (corvane,
#                       corvane-cli, corvane-sim and the two transport libraries), start a
#                       simulated converter network and run Corvane on it; screenshots of a
#                       headless run go to build/screenshots/
#                       (--lang 1..4 picks the language; --cli [VERB] [ARGS] runs corvane-cli there)
#   ./corvane.sh screenshots   the headless demo, writing the README's images (docs/screenshots/)
#   ./corvane.sh test   install what the build needs, build everything, run every test
#                       (also the Windows build's tests under Wine)
#                       (--asan: the suite under Address+UB sanitizers; --tsan: threads;
#                        --linux / --windows: one platform only)
#   ./corvane.sh package   the Debian package, build/package/corvane_<version>_<arch>.deb, and with
#                          the mingw-w64 cross compiler the Windows archive, build-win/package/*.zip
#   ./corvane.sh fuzz [seconds]   run every fuzz target for that long (default 60)
#   ./corvane.sh bench  release build, benchmarks on a simulated network, one figure a line
#   ./corvane.sh build  configure and build everything, tests included
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${CORVANE_BUILD_DIR:-$ROOT/build}
STARTED=$(date +%s)
export CORVANE_STARTED=$STARTED  # the demo script tells its phases' times from it too

# Debian packages: what the demo needs to build and run ...
DEMO_PACKAGES=(
  cmake ninja-build clang pkg-config
  libssl-dev qt6-base-dev qt6-base-dev-tools qt6-svg-dev libboost-stacktrace-dev
  libcli11-dev nlohmann-json3-dev libxcb1-dev libfontconfig-dev libcpp-httplib-dev
  iproute2 procps xvfb xauth x11-utils xdotool imagemagick
)
# ... and what the whole build and its tests need besides: GoogleTest, the
# fuzzers' run-time library, the manual pages, the installed files' validators,
# the bus check's independent peer (libmodbus's slave on a socat line,
# served by ser2net), and the Prometheus (with promtool) and curl that scrape
# the exporter.
TEST_PACKAGES=(
  g++ libclang-rt-14-dev libgtest-dev libgmock-dev googletest
  scdoc man-db desktop-file-utils appstream clang-format
  libmodbus-dev socat ser2net
  prometheus curl
)
# The Debian package: manual pages, and dpkg-shlibdeps (dpkg-dev, which uses file).
PACKAGE_PACKAGES=(scdoc dpkg-dev file)
# The Windows build: the mingw-w64 cross compiler, and Wine to run its tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)

# One line per phase, with the time since the command started.
phase() {
  local elapsed=$(( $(date +%s) - STARTED ))
  printf '==> [%d:%02d] %s\n' $((elapsed / 60)) $((elapsed % 60)) "$*"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get's lines, shortened to one a tenth of the way through each stage
# (downloading, unpacking, setting up), so that a long installation is
# neither silent nor a screenful.
apt_progress() {
  awk '
    / newly installed/ { total = $3 + 0; print "    " $0; fflush() }
    function step(kind, n) {
      if (total == 0) return
      if (n == total || int(10 * n / total) > int(10 * (n - 1) / total)) {
        printf "    %s %d of %d packages\n", kind, n, total; fflush()
      }
    }
    /^Get:[0-9]+ /     { step("downloaded", ++got) }
    /^Unpacking /      { step("unpacked", ++unpacked) }
    /^Setting up /     { step("set up", ++set) }
    /^(E|W): /         { print; fflush() }
  '
}

install_deps() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    phase "Debian packages: the $# needed are installed"
    return
  fi
  phase "Debian packages: installing ${missing[*]} (and what they need) with apt-get"
  as_root apt-get update -q | sed 's/^/    /'
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o Dpkg::Use-Pty=0 "${missing[@]}" | apt_progress
  phase "Debian packages: installed"
}

ALL_PACKAGES=("${DEMO_PACKAGES[@]}" "${TEST_PACKAGES[@]}")

# configure BUILD_TYPE [cmake options...]: configures BUILD_DIR (again).
configure() {
  local build_type=${1:-RelWithDebInfo}
  shift || true
  phase "Configuring $BUILD_DIR (CMake, $build_type)"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCORVANE_WERROR=ON "$@"
}

# build [target...]: builds those targets of BUILD_DIR (everything without one).
build() {
  local targets=()
  if [ $# -gt 0 ]; then
    phase "Building $*"
    targets=(--target "$@")
  else
    phase "Building everything, the tests included"
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
  phase "Built"
}

# Everything, tests and fuzzers included (a build folder first configured by
# the demo, without them, gets them now).
configure_and_build() {
  local build_type=${1:-RelWithDebInfo}
  shift || true
  configure "$build_type" -DCORVANE_BUILD_TESTS=ON "$@"
  build
}

# The demo's configuration: a new build folder leaves the tests and fuzzers
# out (their packages are not installed yet); one configured before keeps
# what it has, so that the demo and the tests share one build folder.
configure_for_demo() {
  if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
    configure RelWithDebInfo
  else
    configure RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF -DCORVANE_FUZZ=OFF
  fi
}

run_linux_tests() {
  configure_and_build RelWithDebInfo -DCORVANE_FUZZ=ON
  phase "Running the tests (ctest)"
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

# The Windows build (mingw-w64) and its tests under Wine, in build-win, then
# the program from its archive end to end against the Linux corvane-sim.
run_windows_tests() {
  if [ ! -x "$BUILD_DIR/corvane-sim" ]; then
    configure_for_demo
    build corvane-sim
  fi
  phase "The Windows build and its tests under Wine"
  CORVANE_WIN_BUILD_DIR=$ROOT/build-win CORVANE_SIM=$BUILD_DIR/corvane-sim "$ROOT/tests/windows/run.sh"
}

# The tests' environment (Qt's offscreen platform, the sanitizers' options)
# comes with each test from CTest: ctest alone runs them as these commands do.
cmd_test() {
  case "${1:-}" in
    --asan)
      install_deps "${ALL_PACKAGES[@]}"
      # AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
      BUILD_DIR=$ROOT/build-asan configure_and_build RelWithDebInfo -DCORVANE_SANITIZE=address -DCORVANE_FUZZ=OFF
      phase "Running the tests under AddressSanitizer (ctest)"
      (cd "$ROOT/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 900)
      ;;
    --tsan)
      install_deps "${ALL_PACKAGES[@]}"
      # ThreadSanitizer over the transport, discovery, configuration and command-line tests
      # (the windows are left out of this build: none of their tests run here).
      BUILD_DIR=$ROOT/build-tsan configure_and_build RelWithDebInfo -DCORVANE_SANITIZE=thread -DCORVANE_FUZZ=OFF -DCORVANE_WITH_QT=OFF
      phase "Running the tests under ThreadSanitizer (ctest)"
      (cd "$ROOT/build-tsan" && ctest --output-on-failure -j "$(nproc)" --timeout 900 \
        -R '^(Ethernet|Transport|Aes128Cbc|Xtea|SocketErrors|Settings|CipherFrame|FirstGeneration|SecondGeneration|TraceLog|NamedMutex|HostText|DiscoveryTest|SearchLab|DecodeReply|TEthernet|Model|V1|V2|Binding|ConfigSim|TEA|IsValidIp|AtoL|LoginKey|ReplyWait|Ipv4|ParseFirmwareText|FormatTenths|Csv|Output|Targets|SetRequestCheck|CliLab|SiteLab|HostileLab|WaitForAnswer|Passwords|PlanNumbering)')
      ;;
    --linux)
      install_deps "${ALL_PACKAGES[@]}"
      run_linux_tests
      ;;
    --windows)
      install_deps "${ALL_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
      run_windows_tests
      ;;
    "")
      install_deps "${ALL_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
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
  install_deps "${ALL_PACKAGES[@]}"
  BUILD_DIR=$ROOT/build configure_and_build RelWithDebInfo -DCORVANE_FUZZ=ON
  exec "$ROOT/tests/fuzz/run_fuzzers.sh" "$ROOT/build" "${1:-60}"
}

cmd_bench() {
  install_deps "${ALL_PACKAGES[@]}"
  exec "$ROOT/bench/run.sh" "$@"
}

cmd_demo() {
  install_deps "${DEMO_PACKAGES[@]}"
  configure_for_demo
  if [ "${1:-}" = "--cli" ]; then
    shift
    build corvane-cli corvane-sim
    phase "Starting the simulated network and corvane-cli"
    exec "$ROOT/sim/demo.sh" "$BUILD_DIR" "$@"
  fi
  build corvane corvane-cli corvane-sim
  phase "Starting the simulated network and Corvane"
  exec "$ROOT/sim/demo_app.sh" "$BUILD_DIR" "$@"
}

# The README's images: the demo without a display, writing to docs/screenshots.
cmd_screenshots() {
  install_deps "${DEMO_PACKAGES[@]}"
  configure_for_demo
  build corvane corvane-sim
  phase "The demo without a display, writing the README's images"
  env -u DISPLAY "$ROOT/sim/demo_app.sh" "$BUILD_DIR" --screenshots "$ROOT/docs/screenshots" "$@"
  # The bus check window's images: drawn offscreen over the fake bus of its
  # tests, by a tool that comes with them.
  if grep -q '^CORVANE_BUILD_TESTS:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
    build ui_bus_check_shots
    phase "The bus check window's images"
    "$BUILD_DIR/tests/ui/ui_bus_check_shots" "$ROOT/docs/screenshots"  # English, as the README shows them
  else
    phase "The bus check window's images come with the tests (./corvane.sh test builds them); left as they are"
  fi
}

# The Debian package: what cmake --install takes, built alone, then CPack.
cmd_package() {
  install_deps "${DEMO_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
  configure_for_demo
  build corvane_install_files
  phase "Packaging (CPack: Debian package, dependencies from dpkg-shlibdeps)"
  (cd "$BUILD_DIR" && cpack --config CPackConfig.cmake)
  phase "The package: $(ls "$BUILD_DIR"/package/corvane_*.deb)"
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    package_windows
  else
    phase "No Windows archive: the mingw-w64 cross compiler is not installed (${WINDOWS_PACKAGES[*]})"
  fi
}

# The Windows archive, from the cross build in build-win (a new one without
# the tests; one that tests/windows/run.sh configured keeps them).
package_windows() {
  local win=$ROOT/build-win tests=()
  [ -f "$win/CMakeCache.txt" ] || tests=(-DCORVANE_BUILD_TESTS=OFF)
  phase "Configuring $win (the Windows cross build)"
  cmake -S "$ROOT" -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WITH_QT=OFF "${tests[@]}"
  cmake --build "$win" -j "$(nproc)" --target corvane_install_files
  phase "Packaging (CPack: the Windows archive)"
  (cd "$win" && cpack --config CPackConfig.cmake)
  phase "The Windows archive: $(ls "$win"/package/corvane-*-windows-*.zip)"
}

case "${1:-}" in
  test) shift; cmd_test "$@" ;;
  demo) shift; cmd_demo "$@" ;;
  screenshots) shift; cmd_screenshots "$@" ;;
  package) shift; cmd_package "$@" ;;
  fuzz) shift; cmd_fuzz "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  build) shift; install_deps "${ALL_PACKAGES[@]}"; configure_and_build "${@:-RelWithDebInfo}" ;;
  *)
    echo "usage: $0 {demo|screenshots|test|package|fuzz|bench|build}" >&2
    exit 2
    ;;
esac
