#!/usr/bin/env bash
# The preview of dithra.exe under Wine in a real terminal: tmux gives Wine's
# console a pseudo-terminal of 200 x 60 cells. A pane script runs dithra -v
# with the console lines redirected to a file; the test waits for braille on
# the alternate screen, presses a key (or Ctrl+C), and checks that the run
# ended, that the pane is back on its normal screen with the shell's lines,
# and that the terminal modes are as they were.
#
# Wine's console draws the picture into the terminal by its own lights and
# leaves out some cells, so the braille is counted only roughly here; the
# exact picture is the shared encoder's, tested with the POSIX terminal.
#
#   preview_tmux.sh RUN_SH PREFIX DITHRA_EXE PICTURE.bmp
set -u

source "$(dirname "$0")/../support/tmux_preview.sh"
run_sh=$(absolute "$1")
prefix=$2
dithra=$(absolute "$3")
picture=$(absolute "$4")

if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux not installed: skipping the preview test under Wine"
    exit 77
fi

cp "$picture" "$work/card.bmp"
write_pane_script "\"$run_sh\" \"$prefix\" \"$dithra\" card.bmp out.pcx -v"

# run_preview NAME KEY EXPECTED_EXIT (empty: any)
run_preview() {
    local name=$1 key=$2 expected=$3
    tmux_ new-session -d -x 200 -y 60 -s "$name" "bash $work/pane.sh $name" || { fail "$name: no tmux session"; return; }
    # Wine's first start in a prefix takes some seconds.
    if ! wait_for "$name" $'\xe2\xa3\xbf' 60; then
        fail "$name: no braille picture appeared"
        tmux_ capture-pane -p -t "$name" | head -20
        return
    fi
    sleep 0.5
    [ "$(pane_flag "$name" alternate_on)" = 1 ] || fail "$name: the picture is not on the alternate screen"
    local cells
    cells=$(braille_count "$name")
    # The 640 x 200 screen in 200 x 60 cells is 200 x 38 cells of braille.
    [ "$cells" -ge 3000 ] && [ "$cells" -le 7600 ] || fail "$name: $cells braille cells, not about 7600"
    tmux_ capture-pane -p -t "$name" | grep -q "SHELL BEFORE" && fail "$name: the shell's lines show through the picture"

    tmux_ send-keys -t "$name" "$key"
    wait_for "$name" "PANE DONE" 20 || { fail "$name: the run did not end after the key"; return; }
    check_after_run "$name" "$expected"
}

run_preview key x 0
# Wine hands Ctrl+C to the program as a key or as the console's control
# event; either way the console must come back.
run_preview interrupt C-c ""

[ "$failures" -eq 0 ] && echo "preview under Wine: all checks passed"
[ "$failures" -eq 0 ]
