# Sourced by the benchmark scripts: makes the benchmark pictures with the
# project's own test-card generator into a scratch directory (never
# committed). Expects MAKE_TESTCARD and INPUT_DIR; an existing picture of
# the right size is kept.

BENCH_INPUTS=(
    card640x480_1 card640x480_4 card640x480_8 card640x480_24
    card2048x1536_1 card2048x1536_4 card2048x1536_8 card2048x1536_24
    card2048x32000_24
)

# Odd sizes that only the byte-for-byte comparison uses: widths that are
# not whole bytes at 1 and 4 bits, stretching, a single line, and Q0.
EXTRA_INPUTS=(
    card333x77_1 card101x999_4 card1001x3_8 card7x5_24 card2047x1_24 card1x1000_1
    card999x601_4 card640x200_8 card13x1000_1 card1001x40_8 card2047x20_24 card3x2_4 card64x900_1 card2047x150_24 card37x300_4
)

input_path() { echo "$INPUT_DIR/$1.bmp"; }

make_one_input() {
    local name=$1 layout width height bits
    layout=${name#card}
    width=${layout%%x*}
    layout=${layout#*x}
    height=${layout%%_*}
    bits=${layout#*_}
    local out
    out=$(input_path "$name")
    [ -s "$out" ] && return 0
    "$MAKE_TESTCARD" "$width" "$height" "$bits" "$out"
}

make_inputs() {
    mkdir -p "$INPUT_DIR"
    local name
    for name in "$@"; do
        make_one_input "$name" || return 1
    done
    # A Q0 picture with its size file, and a 24-bit file cut short inside
    # its pixel lines.
    [ -s "$INPUT_DIR/card640x480.q0" ] || "$MAKE_TESTCARD" 640 480 q0 "$INPUT_DIR/card640x480.q0"
    [ -s "$INPUT_DIR/card333x500.q0" ] || "$MAKE_TESTCARD" 333 500 q0 "$INPUT_DIR/card333x500.q0"
    if [ ! -s "$INPUT_DIR/cut2048x1536_24.bmp" ]; then
        head -c 5000000 "$(input_path card2048x1536_24)" >"$INPUT_DIR/cut2048x1536_24.bmp"
    fi
}
