# What the preview tests in a real terminal share, for the POSIX program
# (tests/host/preview_tmux_test.sh) and for dithra.exe under Wine
# (tests/wine/preview_tmux.sh). Sourced; sets up a work folder and a tmux
# server of its own, both removed on exit.
#
#   source tests/support/tmux_preview.sh
#   write_pane_script 'COMMAND card.bmp out.pcx -v'   # the run inside the pane
#   tmux_ new-session -d -x 200 -y 60 -s NAME "bash $work/pane.sh NAME"
#   ... wait_for NAME PATTERN [SECONDS]; check_after_run NAME EXPECTED_EXIT

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d)
socket="dithra-preview-$$"
tmux_() { tmux -L "$socket" -f /dev/null -u "$@"; }
cleanup() {
    command -v tmux >/dev/null 2>&1 && tmux_ kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# The pane's script: takes the run's name as $1, runs RUN (which may use $1)
# with the console lines in console.$1.txt, and reports on the pane itself.
# The trap keeps the script alive when Ctrl-C ends the run, and leaves
# SIGINT at its default in the program.
write_pane_script() {
    cat >"$work/pane.sh" <<PANE
trap 'true' INT
cd "$work" || exit 1
stty -g >before.\$1
echo "SHELL BEFORE PREVIEW \$1"
[ "\$1" = typeahead ] && sleep 1  # a key is typed meanwhile
$1 >console.\$1.txt
echo "EXIT=\$?"
stty -g >after.\$1
cmp -s before.\$1 after.\$1 && echo "TERMINAL MODES SAME"
echo "PANE DONE"
sleep 600
PANE
}

# wait_for SESSION PATTERN [SECONDS]: until the pane shows PATTERN
# (10 s unless told otherwise).
wait_for() {
    for _ in $(seq $((${3:-10} * 10))); do
        tmux_ capture-pane -p -t "$1" | grep -q -- "$2" && return 0
        sleep 0.1
    done
    return 1
}

pane_flag() { tmux_ display -p -t "$1" "#{$2}"; }

# The U+2800 block in UTF-8: E2 A0 80 to E2 A3 BF.
braille_count() { tmux_ capture-pane -p -t "$1" | LC_ALL=C grep -o $'\xe2[\xa0-\xa3][\x80-\xbf]' | wc -l; }

# After the pane's run has ended: the exit code (any when EXPECTED is
# empty), the normal screen back with the shell's lines and the terminal
# modes, no picture left, the console lines on standard output and no
# file written.
check_after_run() {
    local name=$1 expected=$2 capture
    capture=$(tmux_ capture-pane -p -t "$name")
    if [ -n "$expected" ]; then
        grep -q "EXIT=$expected\$" <<<"$capture" || fail "$name: expected exit code $expected: $(grep EXIT= <<<"$capture")"
    fi
    grep -q "SHELL BEFORE PREVIEW $name" <<<"$capture" || fail "$name: the normal screen did not come back"
    grep -q "TERMINAL MODES SAME" <<<"$capture" || fail "$name: the terminal modes were left changed"
    [ "$(pane_flag "$name" alternate_on)" = 0 ] || fail "$name: still on the alternate screen"
    [ "$(braille_count "$name")" -eq 0 ] || fail "$name: braille left on the normal screen"
    grep -q " View: card.bmp" "$work/console.$name.txt" || fail "$name: the console lines did not reach standard output"
    if grep -q $'\x1b' "$work/console.$name.txt"; then fail "$name: escape sequences on standard output"; fi
    [ ! -e "$work/out.pcx" ] || fail "$name: out.pcx was created"
}
