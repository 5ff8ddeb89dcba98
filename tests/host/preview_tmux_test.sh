#!/usr/bin/env bash
# The preview through the real binary in a real terminal: tmux gives the
# program a pseudo-terminal of 200 x 60 cells. A pane script runs dithra -v
# on a test card with the console redirected to a file; the test watches the
# pane, presses a key (or Ctrl-C, or types one early, or sends a signal),
# and checks that the picture appeared in braille on the alternate screen,
# that the run ended as it should, and that the pane is back on its normal
# screen with the cursor shown and the terminal modes unchanged. Without a
# terminal at all (setsid) the run draws nothing and takes the end of
# standard input as its key; in the background of an interactive shell it
# draws nothing and, with standard input on the terminal, ends at once
# without being stopped. A window that changes its size gets the picture
# drawn again for it.
#
#   preview_tmux_test.sh DITHRA MAKE_TESTCARD
set -u

source "$(dirname "$0")/../support/tmux_preview.sh"
dithra=$(absolute "$1")
make_testcard=$(absolute "$2")

"$make_testcard" 160 120 8 "$work/card.bmp" >/dev/null || { echo "cannot make the test card"; exit 1; }

# --- No terminal: nothing drawn, end of input is the key. ---
if command -v setsid >/dev/null 2>&1; then
    (cd "$work" && setsid -w "$dithra" card.bmp out.pcx -v </dev/null >notty.txt 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "without a terminal: exit code $status"
    grep -q " View: card.bmp" "$work/notty.txt" || fail "without a terminal: no summary line"
    if grep -q $'\x1b' "$work/notty.txt"; then fail "without a terminal: escape sequences on the console"; fi
    [ ! -e "$work/out.pcx" ] || fail "without a terminal: out.pcx was created"
else
    echo "setsid not installed: the run without a terminal is not tried"
fi

if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux not installed: skipping the terminal preview test"
    [ "$failures" -eq 0 ] || exit 1
    exit 77
fi

# The pid file lets a test send the program a signal of its own.
write_pane_script "bash -c 'echo \$\$ >dithra.pid; exec \"\$0\" card.bmp out.pcx -v' \"$dithra\""

# run_preview NAME KEY EXPECTED_EXIT
run_preview() {
    local name=$1 key=$2 expected=$3
    tmux_ new-session -d -x 200 -y 60 -s "$name" "bash $work/pane.sh $name" || { fail "$name: no tmux session"; return; }
    if [ "$name" = typeahead ]; then
        wait_for "$name" "SHELL BEFORE" && tmux_ send-keys -t "$name" q
    fi
    if ! wait_for "$name" $'\xe2\xa3\xbf'; then
        fail "$name: no braille picture appeared"
        tmux_ capture-pane -p -t "$name" | head -20
        return
    fi
    [ "$(pane_flag "$name" alternate_on)" = 1 ] || fail "$name: the picture is not on the alternate screen"
    [ "$(pane_flag "$name" cursor_flag)" = 0 ] || fail "$name: the cursor is shown over the picture"
    local cells
    cells=$(braille_count "$name")
    # The 640 x 200 screen in 200 x 60 cells: 400 x 150 dots, 200 x 38 cells.
    [ "$cells" -eq 7600 ] || fail "$name: $cells braille cells instead of 7600"
    tmux_ capture-pane -p -t "$name" | grep -q "SHELL BEFORE" && fail "$name: the shell's lines show through the picture"

    if [ "$name" = resize ]; then
        # A smaller window: the picture is drawn again to fit it, 200 x 75
        # dots in 100 x 40 cells, so 100 x 19 cells (tmux itself would only
        # crop the old picture to 100 x 38).
        tmux_ resize-window -t "$name" -x 100 -y 40
        for _ in $(seq 50); do
            cells=$(braille_count "$name")
            [ "$cells" -eq 1900 ] && break
            sleep 0.1
        done
        [ "$cells" -eq 1900 ] || fail "$name: not drawn again for the new size ($cells cells instead of 1900)"
        local widest
        widest=$(tmux_ capture-pane -p -t "$name" | LC_ALL=C sed $'s/\xe2[\xa0-\xa3][\x80-\xbf]/b/g' |
            LC_ALL=C awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }')
        [ "$widest" -le 100 ] || fail "$name: a line of $widest cells in a window of 100"
    fi
    if [ "$name" = typeahead ]; then
        sleep 0.5
        [ "$(pane_flag "$name" alternate_on)" = 1 ] || fail "$name: a key typed before the picture ended the preview"
    fi
    case $key in
    signal:*)
        kill -s "${key#signal:}" "$(cat "$work/dithra.pid")"
        ;;
    *) tmux_ send-keys -t "$name" "$key" ;;
    esac
    wait_for "$name" "PANE DONE" || { fail "$name: the run did not end after the key"; return; }
    [ "$(pane_flag "$name" cursor_flag)" = 1 ] || fail "$name: the cursor stayed hidden"
    check_after_run "$name" "$expected"
}

# In the background of an interactive shell (dithra photo -v &) the
# terminal belongs to the foreground: nothing is drawn, the end of standard
# input is the key, and the job neither stops nor touches the screen.
tmux_ new-session -d -x 200 -y 60 -s background \
    "env -i PATH=/usr/bin:/bin HOME=$work TERM=screen PS1='READY\$ ' bash --norc --noprofile -i"
if wait_for background "READY"; then
    tmux_ send-keys -t background "cd $work && \"$dithra\" card.bmp -v </dev/null >console.background.txt & wait \$!; echo EXIT=\$?" Enter
    wait_for background "^EXIT=[0-9]" || fail "background: the run did not end"
    capture=$(tmux_ capture-pane -p -t background)
    grep -q "^EXIT=0\$" <<<"$capture" || fail "background: $(grep ^EXIT= <<<"$capture")"
    [ "$(pane_flag background alternate_on)" = 0 ] || fail "background: the picture screen came up"
    # Standard input left on the terminal, as a user types it: the job
    # must not be stopped for reading it, nor wait for a key after fg.
    tmux_ send-keys -t background "clear; cd $work; \"$dithra\" card.bmp -v >console.background2.txt & sleep 3; jobs; wait \$!; echo DONE=\$?" Enter
    wait_for background "^DONE=[0-9]" || fail "background on the terminal: the run did not end (stopped?)"
    capture=$(tmux_ capture-pane -p -t background)
    grep -q "^DONE=0\$" <<<"$capture" || fail "background on the terminal: $(grep ^DONE= <<<"$capture")"
    grep -qi "stopped" <<<"$capture" && fail "background on the terminal: the job was stopped"
    grep -q " View: card.bmp" "$work/console.background2.txt" || fail "background on the terminal: no summary line"
    grep -q " Coding " "$work/console.background2.txt" || fail "background on the terminal: the conversion did not run"
    [ "$(pane_flag background alternate_on)" = 0 ] || fail "background on the terminal: the picture screen came up"
else
    fail "background: no interactive shell"
fi

run_preview key x 0
run_preview interrupt C-c 130
run_preview typeahead x 0
run_preview resize x 0
run_preview terminate signal:TERM 143
run_preview hangup signal:HUP 129
run_preview quit signal:QUIT 131
run_preview alarm signal:ALRM 142

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "terminal preview: all checks passed"
