#!/usr/bin/env bash
# The installed manual pages, as groff sets them for an 80-column terminal:
# no line runs past the 80 columns (the JSON examples included), every page
# has its exit status and where to report bugs, and nothing is left of the
# build's placeholders or of the source tree.
# The installed READMEs, as configured, keep to 80 columns too.
#   manual_pages_test.sh FOLDER [DOCS]   (the configured pages, NAME.1; DOCS/*/README)
set -uo pipefail
export LC_ALL=C.UTF-8
folder=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# page              | what its text must also say
declare -A must=(
    [zq5310-update-cli]="/usr/share/doc/zq5310-update-cli/examples/ansible/|purging the package leaves"
    [zq5310-update]="purging the package leaves"
    [zq5310-radio]="ZQ5310_PORTS=~/zq5310-ports zq5310-update-cli"
)
for page in "${!must[@]}"; do
    source=$folder/$page.1
    [ -f "$source" ] || { fail "$source is missing"; continue; }
    # groff's warnings (a line it could not justify) are not the page's text.
    text=$(groff -t -man -Tutf8 -rLL=80n -P-cbou "$source" 2>/dev/null) || fail "$page: groff failed"
    # One paragraph a line, to find phrases that the setting broke over lines.
    joined=$(tr -s ' \n' '  ' <<<"$text")
    # bash counts characters (groff's hyphen is one of several bytes).
    while IFS= read -r line; do
        [ "${#line}" -gt 80 ] && fail "$page: a line of ${#line} columns: $line"
    done <<<"$text"
    for heading in "EXIT STATUS" "EXAMPLES" "REPORTING BUGS" "SEE ALSO"; do
        grep -qx "$heading" <<<"$text" || fail "$page: no $heading section"
    done
    # Each variable once: a second entry disagrees with the first sooner or later.
    twice=$(sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' <<<"$text" | grep -oE '^ {7}[A-Z_]+( |$)' | tr -d ' ' | sort | uniq -d)
    [ -n "$twice" ] && fail "$page: ENVIRONMENT names $twice twice"
    grep -q 'https://zq5310\.org/bugs/' <<<"$text" || fail "$page: no address to report bugs"
    grep -q '@[A-Z_]*@' <<<"$text" && fail "$page: a placeholder is left"
    grep -qi 'source tree' <<<"$text" && fail "$page: points to the source tree"
    IFS='|' read -ra phrases <<<"${must[$page]}"
    for phrase in "${phrases[@]}"; do
        grep -qiF -- "$phrase" <<<"$joined" || fail "$page: does not say \"$phrase\""
    done
done
for readme in "${2:-/nonexistent}"/*/README; do
    [ -f "$readme" ] || continue
    while IFS= read -r line; do
        [ "${#line}" -gt 80 ] && fail "$readme: a line of ${#line} columns: $line"
    done <"$readme"
done
[ "$failures" -eq 0 ] && echo "manual pages: all checks passed"
exit $((failures > 0))
