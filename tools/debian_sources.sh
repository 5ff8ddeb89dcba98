# Sourced by the scripts that fetch Debian's source packages
# (web/build_deps.sh, tools/windows_decoders.sh).
#
# The deb-src twins of the machine's Debian entries: every deb822 stanza and
# one-line entry of type deb whose suite is this release's (bookworm,
# bookworm-updates, bookworm-security, ...). Entries of other vendors
# (their suites are not Debian's) stay out: they may carry no sources.
write_source_entries() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ -z "$codename" ]; then
        echo "build_deps: /etc/os-release names no release" >&2
        return 1
    fi
    local stanzas="" lines=""
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        case $file in */dithra-deb-src.sources) continue ;; esac
        stanzas+=$(awk -v codename="$codename" '
            BEGIN { RS = ""; FS = "\n" }
            {
                types = ""; suites = ""; out = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^#/) continue
                    if ($i ~ /^Types:/) { types = $i; continue }
                    if ($i ~ /^Suites:/) suites = $i
                    out = out $i "\n"
                }
                if (types !~ /(^|[ \t])deb([ \t]|$)/) next
                n = split(suites, words, /[ \t]+/)
                keep = ""
                for (j = 2; j <= n; j++)
                    if (words[j] == codename || index(words[j], codename "-") == 1)
                        keep = keep " " words[j]
                if (keep == "") next
                sub(/Suites:[^\n]*/, "Suites:" keep, out)
                printf "Types: deb-src\n%s\n", out
            }' "$file")
        stanzas+=$'\n'
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        case $file in */dithra-deb-src.list) continue ;; esac
        lines+=$(awk -v codename="$codename" '
            $1 == "deb" {
                # deb [options] uri suite components...
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                suite = $(i + 1)
                if (suite == codename || index(suite, codename "-") == 1) {
                    sub(/^deb/, "deb-src")
                    print
                }
            }' "$file")
        lines+=$'\n'
    done
    stanzas=$(printf '%s' "$stanzas" | sed '/./,$!d')
    lines=$(printf '%s' "$lines" | sed '/^$/d')
    if [ -z "$stanzas$lines" ]; then
        echo "build_deps: no Debian deb entry for $codename in /etc/apt" >&2
        return 1
    fi
    [ -z "$stanzas" ] || printf '%s\n' "$stanzas" >/etc/apt/sources.list.d/dithra-deb-src.sources
    [ -z "$lines" ] || printf '%s\n' "$lines" >/etc/apt/sources.list.d/dithra-deb-src.list
}
