#!/usr/bin/env bash
# A program built without any picture library against the default one, on
# every valid seed of the fuzz corpus (one folder a format, the first byte
# of each seed picks the fuzz options and is dropped here):
#
#   tests/no_decoders_test.sh DEFAULT_DITHRA BARE_DITHRA
#
# Each seed must convert to exactly the default program's console and PCX
# bytes, or be refused with " error: Built without NAME support, can't
# read " for a format NAME the bare program's --help lists as not built;
# and every seed of such a format must be refused so. The formats come from
# the programs' own --help (one line a row of the format table).
set -uo pipefail
default=$(realpath "${1:?usage: no_decoders_test.sh DEFAULT_DITHRA BARE_DITHRA}")
bare=$(realpath "${2:?usage: no_decoders_test.sh DEFAULT_DITHRA BARE_DITHRA}")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "   NAME   reader[, not built]   .ext .ext" -> NAME, first extension, built or not
formats() { "$1" --help | tr -d '\r' | sed -n 's/^   \([A-Z0-9]*\) \{2,\}\(.*\)  \+\(\.[a-z0-9]*\).*$/\1 \3 \2/p'; }
declare -A extension notBuilt
while read -r name ext reader; do
    extension[$name]=$ext
    [[ $reader == *", not built"* ]] && notBuilt[$name]=1
done < <(formats "$bare")
[ "${#extension[@]}" -gt 0 ] || { echo "no formats in $bare --help"; exit 1; }
[ "${#notBuilt[@]}" -gt 0 ] || { echo "$bare lists every format as built: not a build without libraries"; exit 1; }

failures=0 checked=0
for name in "${!extension[@]}"; do
    # Q0's seeds hold a size file too (its fuzz target is of its own), and
    # Q0 has no library to leave out.
    [ "$name" != Q0 ] || continue
    folder=$root/fuzz/corpus/${name,,}
    for seed in "$folder"/valid-*; do
        [ -e "$seed" ] || continue
        input=$work/IN${extension[$name]}
        tail -c +2 "$seed" >"$input"
        for run in a b; do
            program=$default
            [ "$run" = b ] && program=$bare
            rm -rf "${work:?}/$run" && mkdir "$work/$run"
            (cd "$work/$run" && "$program" "$input" OUT.pcx >../$run.console 2>&1; echo "exit $?" >>../$run.console)
        done
        checked=$((checked + 1))
        refusal=$(tr -d '\r\a' <"$work/b.console" | sed -n 's/^ error: Built without \([A-Z0-9]*\) support, can.t read .*/\1/p')
        if [ -n "${notBuilt[$name]:-}" ]; then
            if [ "$refusal" != "$name" ] || ! grep -q "^exit 2$" "$work/b.console"; then
                echo "FAIL $name ${seed##*/}: not refused as a format this build left out"; failures=$((failures + 1))
            fi
        elif [ -n "$refusal" ] && [ -n "${notBuilt[$refusal]:-}" ]; then
            :   # a file of this format holding one of a left-out format (an icon's PNG entry)
        elif ! cmp -s "$work/a.console" "$work/b.console" ||
             { { [ -e "$work/a/OUT.pcx" ] || [ -e "$work/b/OUT.pcx" ]; } && ! cmp -s "$work/a/OUT.pcx" "$work/b/OUT.pcx"; }; then
            echo "FAIL $name ${seed##*/}: converts otherwise than with every library"; failures=$((failures + 1))
        fi
    done
done
echo "no_decoders: $checked seeds, $failures failures; left out: ${!notBuilt[*]}"
[ "$failures" -eq 0 ] && [ "$checked" -gt 0 ]
