#!/usr/bin/env bash
# The exporter scraped by a real Prometheus (Debian's), with the alert rules
# and the scrape configuration that docs/monitoring.md shows: corvane-sim's
# converters in a "dev" namespace, corvane-cli exporter and Prometheus in the
# "pc" namespace (both on its loopback). Prometheus must see every converter
# up, then the one that the restarted simulator lacks down, then a setting
# changed behind the exporter's back as drift, and an address changed; the
# documented rules must pass promtool and fire on those series. check and
# its textfile, /probe and a clean end on SIGTERM are checked on the way.
#
#   exporter_prometheus_test.sh SOURCE_DIR CORVANE_CLI CORVANE_SIM
set -euo pipefail
ROOT=$1 CLI=$2 SIM=$3
fail() {
  echo "FAIL: $*" >&2
  for log in "${WORK:-/nonexistent}"/exporter.log "${WORK:-/nonexistent}"/prometheus.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
  done
  exit 1
}
for tool in prometheus promtool curl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (./corvane.sh test installs it)"
done

# shellcheck source=../../sim/netns-lib.sh
source "$ROOT/sim/netns-lib.sh"
WORK=$(mktemp -d)
# The change log of the sets below goes to this run's folder, not the user's.
export XDG_DATA_HOME=$WORK/data
[ -n "${KEEP_WORK:-}" ] && echo "work: $WORK"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  lab_cleanup
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
lab_init prom
lab_add_ns pc
lab_add_ns dev
lab_link pc eth0 10.77.1.1/24 dev eth0 10.77.1.254/24
run() { lab_exec pc "$CLI" "$@"; }

# The documentation's Prometheus files, as the page shows them: each block
# that follows a line "<!-- file: NAME -->".
mkdir "$WORK/docs"
awk -v dir="$WORK/docs" '
  /^<!-- file: [^ ]+ -->$/ { name = $3; next }
  name != "" && /^```/ { if (out == "") { out = dir "/" name; printf "" > out; next } close(out); out = ""; name = ""; next }
  out != "" { print > out }
' "$ROOT/docs/monitoring.md"
for f in prometheus.yml corvane-rules.yml; do [ -s "$WORK/docs/$f" ] || fail "docs/monitoring.md shows no $f"; done
promtool check config "$WORK/docs/prometheus.yml" || fail "promtool refuses the documented configuration"
promtool check rules "$WORK/docs/corvane-rules.yml" || fail "promtool refuses the documented rules"

# Four converters: a name that the exposition must escape, one protected by
# a password, and one that the simulator's second start lacks.
converter() { printf '[converter]\nip = 10.77.1.%s/24\nmac = 00:1A:2B:0%s:00:%s\ngeneration = %s\nname = %s\ngateway = 10.77.1.254\n%s\n' "$@"; }
{
  converter 10 1 10 1 "Boiler room" ""
  converter 11 2 11 2 'Pump "A" \ 2' ""
  converter 12 2 12 2 "Locked" $'password = yes\npassword_text = secret\n'
} >"$WORK/three.ini"
{ cat "$WORK/three.ini"; converter 13 1 13 1 "Tank farm" ""; } >"$WORK/four.ini"
lab_start_sim dev "$SIM" "$WORK/four.ini" "$WORK/sim.log"
SIM_PID=${LAB_PIDS[-1]}
printf '# the site\n00:1A:2B:02:00:12 secret\n' >"$WORK/passwords" && chmod 600 "$WORK/passwords"

run backup -o "$WORK/site.json" --password-file "$WORK/passwords" --timeout 2 2>"$WORK/err" ||
  fail "backup: $(cat "$WORK/err")"

# check: all up and as backed up, and its textfile readable by node_exporter's user.
out=$(run check "$WORK/site.json" --password-file "$WORK/passwords" --timeout 2 --format tsv \
  --textfile "$WORK/corvane.prom" 2>"$WORK/err") || fail "check of an unchanged site: $(cat "$WORK/err")"
[ "$(awk -F'\t' 'NR > 1 && $5 == "up"' <<<"$out" | wc -l)" = 4 ] || fail "check: not four up: $out"
[ "$(stat -c %a "$WORK/corvane.prom")" = 644 ] || fail "the textfile is not 0644"
promtool check metrics <"$WORK/corvane.prom" || fail "promtool refuses the textfile: $(cat "$WORK/corvane.prom")"
grep -qxF 'corvane_converters{state="up"} 4' "$WORK/corvane.prom" || fail "textfile: $(cat "$WORK/corvane.prom")"

# The exporter and Prometheus, on the PC side's loopback (started by `ip
# netns exec` itself, so that $! is the program's own process).
ip netns exec "$(lab_ns pc)" "$CLI" exporter --listen 127.0.0.1:9730 --site "$WORK/site.json" --interval 1 --timeout 1 \
  --password-file "$WORK/passwords" >"$WORK/exporter.out" 2>"$WORK/exporter.log" &
EXPORTER=$!
PIDS+=("$EXPORTER")
sed "s|corvane-rules.yml|$WORK/docs/corvane-rules.yml|" >"$WORK/prometheus.yml" <<'YAML'
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - corvane-rules.yml
scrape_configs:
  - job_name: corvane
    static_configs:
      - targets: ["127.0.0.1:9730"]
YAML
ip netns exec "$(lab_ns pc)" prometheus --config.file="$WORK/prometheus.yml" --storage.tsdb.path="$WORK/tsdb" \
  --web.listen-address=127.0.0.1:9090 >"$WORK/prometheus.log" 2>&1 &
PIDS+=($!)

# query EXPRESSION: Prometheus's answer, as JSON.
query() { lab_exec pc curl -fsS --max-time 5 http://127.0.0.1:9090/api/v1/query --data-urlencode "query=$1" 2>/dev/null; }
# until WHAT EXPRESSION: waits (at most 60 s: a refresh that began reading a
# converter just before it moved waits for its connection to time out)
# until the query returns a series.
until_seen() {
  local what=$1 expression=$2 _
  for _ in $(seq 300); do
    [[ $(query "$expression") == *'"result":[{'* ]] && { echo "prometheus: $what"; return 0; }
    sleep 0.2
  done
  fail "prometheus never saw $what ($expression): $(query "$expression")"
}

until_seen "four converters up" 'count(corvane_converter_up == 1) == 4'
until_seen "the escaped name" 'corvane_converter_up{name="Pump \"A\" \\ 2", generation="2", ip="10.77.1.11"} == 1'
until_seen "no drift of the protected converter, read with its password" \
  'corvane_converters{state="up"} == 4 and on() absent(corvane_converter_setting_drift)'
metrics=$(lab_exec pc curl -fsS http://127.0.0.1:9730/metrics) || fail "no /metrics"
promtool check metrics <<<"$metrics" || fail "promtool refuses /metrics"
for family in corvane_converter_up corvane_converter_setting_drift corvane_converter_address_changed \
  corvane_converter_last_seen_timestamp_seconds corvane_converters corvane_scan_duration_seconds \
  corvane_scan_errors_total; do
  grep -q "^# TYPE $family " <<<"$metrics" || fail "/metrics has no $family"
done

# One converter fewer: the simulator started again without it.
kill -TERM "$SIM_PID"; wait "$SIM_PID" 2>/dev/null || true
ip netns exec "$(lab_ns dev)" "$SIM" --config "$WORK/three.ini" --log "$WORK/sim2.log" </dev/null &
SIM_PID=$!
PIDS+=("$SIM_PID")
until_seen "the missing converter down" 'corvane_converter_up{mac="00:1A:2B:01:00:13", name="Tank farm"} == 0'
until_seen "one converter down" 'corvane_converters{state="down"} == 1'
until_seen "the documented down alert pending" 'ALERTS{alertname="CorvaneConverterDown", mac="00:1A:2B:01:00:13"}'

# A setting changed behind the exporter's back, then an address.
run set 10.77.1.10 --name Drifted >/dev/null 2>"$WORK/err" || fail "set: $(cat "$WORK/err")"
until_seen "the drift" 'corvane_converter_setting_drift{mac="00:1A:2B:01:00:10", setting="name"} == 1'
until_seen "the documented drift alert" 'ALERTS{alertname="CorvaneSettingDrift", mac="00:1A:2B:01:00:10", setting="name"}'
run set 10.77.1.11 --ip 10.77.1.21 >/dev/null 2>"$WORK/err" || fail "set --ip: $(cat "$WORK/err")"
until_seen "the address change" 'corvane_converter_address_changed{mac="00:1A:2B:02:00:11"} == 1'
until_seen "the documented address alert" 'ALERTS{alertname="CorvaneAddressChanged", mac="00:1A:2B:02:00:11"}'

# /probe: one converter now; a target refused as the command line refuses it.
probe() { lab_exec pc curl -sS -o "$WORK/probe" -w '%{http_code}' "http://127.0.0.1:9730/probe$1"; }
[ "$(probe '?target=10.77.1.21')" = 200 ] || fail "/probe of 10.77.1.21: $(cat "$WORK/probe")"
grep -q '^corvane_converter_up{mac="00:1A:2B:02:00:11",ip="10.77.1.21",.*} 1$' "$WORK/probe" ||
  fail "/probe of 10.77.1.21: $(cat "$WORK/probe")"
grep -qxF 'corvane_converter_address_changed{mac="00:1A:2B:02:00:11"} 1' "$WORK/probe" || fail "$(cat "$WORK/probe")"
[ "$(probe '?target=10.77.1.13')" = 200 ] || fail "/probe of the missing converter: $(cat "$WORK/probe")"
grep -q '^corvane_converter_up{mac="00:1A:2B:01:00:13",ip="10.77.1.13",name="Tank farm",generation="1"} 0$' \
  "$WORK/probe" || fail "/probe of the missing converter: $(cat "$WORK/probe")"
for refused in '?target=255.255.255.255' '?target=10.77.1.255' '?target=127.0.0.1' '?target=pump' ''; do
  [ "$(probe "$refused")" = 400 ] || fail "/probe$refused was not refused: $(cat "$WORK/probe")"
done

# check sees the same, and says so in its exit code.
set +e
out=$(run check "$WORK/site.json" --password-file "$WORK/passwords" --timeout 1 --format csv 2>"$WORK/err")
status=$?
set -e
out=$(tr -d '\r' <<<"$out")  # CSV lines end in CR LF
[ "$status" = 1 ] || fail "check of the changed site: exit $status: $(cat "$WORK/err")"
grep -qxF '00:1A:2B:01:00:13,10.77.1.13,Tank farm,1,down,10.77.1.13,false,,,' <<<"$out" || fail "check: $out"
grep -qxF '00:1A:2B:01:00:10,10.77.1.10,Drifted,1,up,10.77.1.10,false,name,,' <<<"$out" || fail "check: $out"
grep -qxF '00:1A:2B:02:00:11,10.77.1.21,"Pump ""A"" \ 2",2,up,10.77.1.11,true,ip,,' <<<"$out" || fail "check: $out"

# SIGTERM ends the exporter cleanly.
kill -TERM "$EXPORTER"
set +e
wait "$EXPORTER"
status=$?
set -e
[ "$status" = 0 ] || fail "the exporter ended with $status on SIGTERM"
grep -q ' refresh: 3 up, 1 down, 0 new; 2 drifted, 1 address changed, 0 unread, 0 errors' "$WORK/exporter.log" ||
  fail "no refresh summary in the log"
echo "Prometheus scraped the exporter: up, down, drift and address change, and the documented rules fired"
