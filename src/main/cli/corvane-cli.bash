# bash completion for corvane-cli
_corvane_cli() {
    local cur prev verb i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    verb=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            discover|get|set|restart|backup|diff|plan|apply|check|exporter|log) verb=${COMP_WORDS[i]}; break ;;
            bus)
                verb=bus
                if ((i + 1 < COMP_CWORD)); then
                    case ${COMP_WORDS[i+1]} in scan|send|monitor|find-speed) verb="bus ${COMP_WORDS[i+1]}" ;; esac
                fi
                break ;;
        esac
    done
    case $prev in
        --format) COMPREPLY=($(compgen -W "table tsv csv json ndjson" -- "$cur")); return ;;
        --lang) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
        --dhcp) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
        --filter) COMPREPLY=($(compgen -W "off" -- "$cur")); return ;;
        --by) COMPREPLY=($(compgen -W "mac name" -- "$cur")); return ;;
        --password-file|--new-password-file|-o|--output|--report|--only-failed|--textfile|--site)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --function) COMPREPLY=($(compgen -W "3 4 17 43" -- "$cur")); return ;;
        --ip|--from|--timeout|--expect|--rate|--name|--netmask|--gateway|--command-port|--operation-port|--baud|\
--packet-timeout|--wait|--jobs|--number-from|--mac|--only|--port|--slaves|--register|--count|--hex|--text|\
--for|--speeds|--listen|--interval|--since) return ;;
    esac
    local common="--format --tsv --lang --from --help"
    local search="--ip --timeout --rate"
    case $verb in
        "") COMPREPLY=($(compgen -W "discover get set restart backup diff plan apply bus check exporter log --help --version" -- "$cur")) ;;
        bus) COMPREPLY=($(compgen -W "scan send monitor find-speed --help" -- "$cur")) ;;
        "bus scan") COMPREPLY=($(compgen -W "$common --password-file --port --slaves --function --register --count
                                             --timeout --yes --jobs" -- "$cur")) ;;
        "bus send") COMPREPLY=($(compgen -W "$common --password-file --port --hex --text --crc --wait" -- "$cur")) ;;
        "bus monitor") COMPREPLY=($(compgen -W "$common --password-file --port --for" -- "$cur")) ;;
        "bus find-speed") COMPREPLY=($(compgen -W "$common --password-file --wait --slaves --function --register
                                                   --count --timeout --speeds --keep --yes" -- "$cur")) ;;
        discover) COMPREPLY=($(compgen -W "$common $search --expect" -- "$cur")) ;;
        get) COMPREPLY=($(compgen -W "$common --password-file --jobs" -- "$cur")) ;;
        restart) COMPREPLY=($(compgen -W "$common --password-file --wait --jobs" -- "$cur")) ;;
        set) COMPREPLY=($(compgen -W "$common --password-file --name --dhcp --ip --netmask --gateway --command-port
                                      --operation-port --filter --baud --packet-timeout --new-password-file
                                      --no-password --no-restart --wait" -- "$cur")) ;;
        backup) COMPREPLY=($(compgen -W "-o --output --lang --from $search --expect --password-file --jobs --help" -- "$cur")) ;;
        diff) COMPREPLY=($(compgen -f -W "$common $search --password-file --jobs" -- "$cur")) ;;
        plan) COMPREPLY=($(compgen -f -W "-o --output --number-from --by --help" -- "$cur")) ;;
        check) COMPREPLY=($(compgen -f -W "$common $search --password-file --jobs --textfile" -- "$cur")) ;;
        exporter) COMPREPLY=($(compgen -W "--listen --site --interval --availability-only --lang --from $search
                                           --password-file --jobs --help" -- "$cur")) ;;
        apply) COMPREPLY=($(compgen -f -W "$common $search --dry-run --jobs --report --only-failed --only --mac
                                         --password-file --wait" -- "$cur")) ;;
        log) COMPREPLY=($(compgen -W "--mac --since --format --tsv --help" -- "$cur")) ;;
    esac
}
complete -F _corvane_cli corvane-cli
