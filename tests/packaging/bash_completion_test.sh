#!/usr/bin/env bash
# The packaged completion of zq5310-update-cli, run by bash-completion as an
# interactive bash runs it: ports and serial numbers come from what exists
# (the ports folder when ZQ5310_PORTS is set, the serial devices otherwise).
#   bash_completion_test.sh COMPLETION-FILE
set -uo pipefail
completion=$1
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
# shellcheck disable=SC1090
source "$completion"

folder=$(mktemp -d -t zq5310-completion-XXXXXX)
trap 'rm -rf "$folder"' EXIT
# Two radios as the virtual radio registers them, and what else may lie there.
for port in 3 12; do ln -s /dev/null "$folder/COM$port"; done
echo "ZQ-5310 00000007 A" >"$folder/COM3.name"
echo "ZQ-5310 00000009 A" >"$folder/COM12.name"
touch "$folder/notes" "$folder/COMx"

failures=0
# What bash offers for the words of a command line (the last one being typed).
offered() {
    COMP_WORDS=(zq5310-update-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    # bash splits "--port=" at the "=" into words of their own.
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _zq5310_update_cli
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ' -
}
expect() {
    local want=$1; shift
    local got
    got=$(offered "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: ZQ5310_PORTS=${ZQ5310_PORTS-(unset)} zq5310-update-cli $*: offered '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

export ZQ5310_PORTS=$folder
# want                | the words
expect "12 3"           --port ""
expect "12"             --port 1
expect "12 3"           -p ""
expect "12 3"           --port = ""
expect "00000007 00000009" --serial ""
expect "00000009"       --serial 00000009
expect "--port"         --po
expect ""               --yes ""

unset ZQ5310_PORTS
# Without a ports folder only serial devices that exist are offered, never
# port numbers that may name nothing.
for reply in $(offered --port ""); do
    if [[ $reply != /dev/* || ! -e $reply ]]; then
        echo "FAIL: --port offers '$reply', which is not an existing device"
        failures=$((failures + 1))
    fi
done

[ "$failures" -eq 0 ] && echo "bash completion: all cases passed"
exit $((failures > 0))
