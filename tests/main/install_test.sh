#!/usr/bin/env bash
# cmake --install --strip (as the package installs) into a folder of its own:
# every file lands where it belongs and nothing else is installed; both
# programs tell their version without a display; the manual pages read as
# man shows them; the bash completion completes; the desktop entry and the
# AppStream metadata pass their validators; the icon is there at every size;
# the installed corvane still carries a valid checksum stamp and loads Qt
# Network only through its upload module.
#
#   install_test.sh BUILD_DIR VERSION WITH_WINDOWS(0|1) UPLOAD_MODULE_FOLDER
set -euo pipefail
build=$1
version=$2
windows=$3
module_folder=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
fail() { echo "install: $*" >&2; exit 1; }
id=example.brenmoor.corvane
sizes=(16 24 32 48 64 128 256)

expected=(bin/corvane-cli share/bash-completion/completions/corvane-cli share/man/man1/corvane-cli.1)
if [ "$windows" = 1 ]; then
  expected+=(bin/corvane "$module_folder/corvane-report-upload.so" share/man/man1/corvane.1 "share/applications/$id.desktop"
             "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/scalable/apps/$id.svg")
  for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
fi
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$installed") || true)"

# The versions, with no display to connect to.
libraries="ethernetapi 1.0.0.0 (first-generation transport library, Corvane $version)
ethernetv2api 1.0.0.0 (second-generation transport library, Corvane $version)"
programs=(corvane-cli)
[ "$windows" = 1 ] && programs+=(corvane)
for program in "${programs[@]}"; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --version 2>&1) ||
    fail "$program --version failed: $said"
  [ "$said" = "$program $version
$libraries" ] || fail "$program --version says: $said"
done

pages=(corvane-cli)
[ "$windows" = 1 ] && pages+=(corvane)
for name in "${pages[@]}"; do
  page=$(MANPATH="$prefix/share/man" MANWIDTH=80 man -P cat "$name" 2>&1) || fail "man $name: $page"
  for section in NAME SYNOPSIS OPTIONS ENVIRONMENT "SEE ALSO"; do
    grep -q "^$section" <<<"$page" || fail "the manual page $name has no $section section"
  done
  grep -q "^Corvane $version " <<<"$page" || fail "the manual page $name does not name the version $version"
done

completion=$prefix/share/bash-completion/completions/corvane-cli
words=$(bash -c "source '$completion'; COMP_WORDS=(corvane-cli set 10.1.2.3 --ne); COMP_CWORD=3; _corvane_cli; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "--netmask --new-password-file" ] || fail "completion of --ne gives '$words'"

if [ "$windows" = 1 ]; then
  desktop=$prefix/share/applications/$id.desktop
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
  out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" 2>&1) || fail "appstreamcli validate: $out"
  grep -qx "Exec=corvane" "$desktop" || fail "the desktop entry does not start corvane"
  grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
  grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the AppStream metadata does not name the release $version"
  head -c 200 "$prefix/share/icons/hicolor/scalable/apps/$id.svg" | grep -q '<svg' || fail "the scalable icon is no SVG image"
  for size in "${sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    # The PNG signature, then the IHDR chunk's width and height (big-endian).
    header=$(head -c 24 "$png" | od -An -tx1 | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is no PNG image"
    [ $((16#${header:32:8})) = "$size" ] && [ $((16#${header:40:8})) = "$size" ] ||
      fail "$png is $((16#${header:32:8}))x$((16#${header:40:8})), not ${size}x$size"
  done
  "$here/../support/checksum_stamp.sh" "$prefix/bin/corvane" || fail "the installed corvane's checksum stamp is not valid"
  # Qt Network (and the Kerberos and proxy libraries it loads) only with the
  # upload module, not at every start.
  # (ldd's output is read whole first: grep -q would end the pipe early)
  deps=$(ldd "$prefix/bin/corvane")
  ! grep -q libQt6Network <<<"$deps" || fail "corvane loads Qt Network at start"
  deps=$(ldd "$prefix/$module_folder/corvane-report-upload.so")
  grep -q libQt6Network <<<"$deps" || fail "the upload module does not load Qt Network: $deps"
fi
echo "install: ${#expected[@]} files in place, versions, manual pages, completion, desktop entry, metadata, icons and stamp checked"
