# Network namespace helpers for the demo and other scripts (source this file).
#
# Every namespace made here is named corvane-<prefix>-<pid>-<name>; lab_cleanup
# stops the processes started here and deletes the namespaces, and with them
# their veth links. lab_init first removes namespaces of the same prefix whose
# process is gone, left behind by a run that was killed.
#
#   lab_init demo
#   trap lab_cleanup EXIT
#   lab_add_ns pc; lab_add_ns conv
#   lab_link pc eth0 10.77.1.1/24 conv eth0 10.77.1.254/24
#   lab_start_sim conv build/corvane-sim sim/demo.ini /tmp/sim.log
#   lab_exec pc some-command

LAB_PREFIX=""
LAB_BASE=""
LAB_NAMESPACES=()
LAB_PIDS=()

lab_die() {
  echo "netns: $*" >&2
  exit 1
}

# lab_init PREFIX
lab_init() {
  LAB_PREFIX="corvane-$1"
  LAB_BASE="$LAB_PREFIX-$$"
  command -v ip >/dev/null || lab_die "network namespaces unavailable: the ip command (iproute2) is missing"
  local ns pid
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case $ns in "$LAB_PREFIX"-*) ;; *) continue ;; esac
    pid=${ns#"$LAB_PREFIX"-}
    pid=${pid%%-*}
    if [[ $pid =~ ^[0-9]+$ ]] && ! kill -0 "$pid" 2>/dev/null; then
      ip netns del "$ns" 2>/dev/null || true
    fi
  done
}

# lab_ns NAME: the full name of namespace NAME
lab_ns() {
  echo "$LAB_BASE-$1"
}

# lab_add_ns NAME: a new namespace with its loopback up
lab_add_ns() {
  local ns
  ns=$(lab_ns "$1")
  ip netns add "$ns" || lab_die "network namespaces unavailable: ip netns add $ns failed"
  LAB_NAMESPACES+=("$ns")
  ip -n "$ns" link set lo up
}

# lab_link NS_A IF_A CIDR_A NS_B IF_B CIDR_B: a veth pair, both ends up with their addresses
lab_link() {
  local ns_a ns_b
  ns_a=$(lab_ns "$1")
  ns_b=$(lab_ns "$4")
  ip link add "$2" netns "$ns_a" type veth peer name "$5" netns "$ns_b" ||
    lab_die "network namespaces unavailable: cannot create a veth pair"
  ip -n "$ns_a" addr add "$3" dev "$2"
  ip -n "$ns_b" addr add "$6" dev "$5"
  ip -n "$ns_a" link set "$2" up
  ip -n "$ns_b" link set "$5" up
  # Packets pass once the kernel reports both ends UP, a moment later.
  local _
  for _ in $(seq 200); do
    [[ $(ip -n "$ns_a" -o link show dev "$2") == *" state UP "* ]] &&
      [[ $(ip -n "$ns_b" -o link show dev "$5") == *" state UP "* ]] && return 0
    sleep 0.05
  done
  lab_die "the link $1:$2 - $4:$5 did not come up"
}

# lab_exec NAME COMMAND...: runs COMMAND inside namespace NAME
lab_exec() {
  local ns
  ns=$(lab_ns "$1")
  shift
  ip netns exec "$ns" "$@"
}

# lab_udp_bound NAME PORT: true when a UDP socket of namespace NAME is bound to PORT
lab_udp_bound() {
  lab_exec "$1" awk -v port="$(printf '%04X' "$2")" \
    'NR > 1 { split($2, local, ":"); if (local[2] == port) found = 1 } END { exit !found }' /proc/net/udp
}

# lab_start_sim NAME SIM CONFIG LOG [SIM ARGS...]: adds each converter's address of
# CONFIG to the interface of namespace NAME on its subnet, starts SIM there (with
# the further arguments, such as --command-log FILE) and waits until it listens
lab_start_sim() {
  local name=$1 sim=$2 config=$3 log=$4 ns addresses cidr dev pid
  shift 4
  ns=$(lab_ns "$name")
  addresses=$("$sim" --config "$config" --list-addresses) || lab_die "$config is not a valid converter list"
  for cidr in $addresses; do
    dev=$(ip -n "$ns" route get "${cidr%/*}" | awk '{ for (i = 1; i < NF; i++) if ($i == "dev") { print $(i + 1); exit } }')
    [ -n "$dev" ] || lab_die "no interface of $name is on the subnet of $cidr"
    ip -n "$ns" addr add "$cidr" dev "$dev"
  done
  ip netns exec "$ns" "$sim" --config "$config" --log "$log" "$@" </dev/null &
  pid=$!
  LAB_PIDS+=("$pid")
  for _ in $(seq 100); do
    lab_udp_bound "$name" 5000 && return 0
    kill -0 "$pid" 2>/dev/null || lab_die "corvane-sim stopped; its log $log says: $(cat "$log")"
    sleep 0.05
  done
  lab_die "corvane-sim did not bind UDP port 5000 within 5 s; its log $log says: $(cat "$log")"
}

# lab_cleanup: stops what lab_start_sim started and deletes every namespace made here
lab_cleanup() {
  local pid ns
  for pid in "${LAB_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  LAB_PIDS=()
  for ns in "${LAB_NAMESPACES[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
  done
  LAB_NAMESPACES=()
}
