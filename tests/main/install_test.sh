#!/usr/bin/env bash
# cmake --install into a folder of its own: corvane-cli, its manual page (as
# man shows it) and its bash completion land where they belong.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*" >&2; exit 1; }
[ -x "$prefix/bin/corvane-cli" ] || fail "bin/corvane-cli is missing"
"$prefix/bin/corvane-cli" --version | grep -q '^corvane-cli ' || fail "corvane-cli --version says nothing"
page=$(MANPATH="$prefix/share/man" MANWIDTH=80 man -P cat corvane-cli 2>&1) || fail "man corvane-cli: $page"
for section in NAME SYNOPSIS "EXIT STATUS" ENVIRONMENT; do
  grep -q "^$section" <<<"$page" || fail "the manual page has no $section section"
done
completion=$prefix/share/bash-completion/completions/corvane-cli
[ -f "$completion" ] || fail "the bash completion is missing"
words=$(bash -c "source '$completion'; COMP_WORDS=(corvane-cli set 10.1.2.3 --ne); COMP_CWORD=3; _corvane_cli; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "--netmask --new-password-file" ] || fail "completion of --ne gives '$words'"
echo "install: corvane-cli, its manual page and completion are in place"
