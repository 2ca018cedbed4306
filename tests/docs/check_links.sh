#!/usr/bin/env bash
# Checks the relative links of the project's pages: README.md and every docs/**/*.md under ROOT.
# A link (or picture) must lead to a file or folder inside ROOT, and a #anchor to a heading of
# the page it names (its own page when the link is only #anchor). Links in code (fenced or
# indented blocks, `spans`) are text, not links; web addresses (https:, mailto:, ...) are not
# checked. Anchors are made from headings as GitHub makes them: lower case, ASCII punctuation
# other than - and _ dropped, each space a hyphen, -1, -2, ... after a repeated heading; an
# explicit <a id="..."> or <a name="..."> counts too.
#
#   check_links.sh ROOT
#
# Prints one line per broken link (page:line: target: why) and exits 1 when there is any.
set -euo pipefail
root=$(cd "$1" && pwd)

# One record per line of PAGE: "A<TAB>anchor" for each heading or explicit anchor, and
# "L<TAB>line<TAB>target" for each link.
scan() {
    # Plain POSIX awk as Debian's mawk takes it: no {m,n} in the patterns.
    LC_ALL=C awk '
    BEGIN {
        for (i = 32; i < 127; ++i) ascii = ascii sprintf("%c", i)
        fence = ""; indented = 0; blank = 1; span = 0
    }
    function slug(text,    out, i, c) {
        # A link in a heading counts by its text.
        while (match(text, /\[[^]]*\]\([^)]*\)/)) {
            inner = substr(text, RSTART + 1, RLENGTH - 1)
            sub(/\]\(.*$/, "", inner)
            text = substr(text, 1, RSTART - 1) inner substr(text, RSTART + RLENGTH)
        }
        sub(/^[ \t]+/, "", text); sub(/[ \t]+$/, "", text)
        text = tolower(text)
        out = ""
        for (i = 1; i <= length(text); ++i) {
            c = substr(text, i, 1)
            if (c ~ /[a-z0-9_-]/) out = out c
            else if (c == " ") out = out "-"
            else if (index(ascii, c) == 0) out = out c          # not ASCII: kept as it is
        }
        return out
    }
    {
        line = $0
        # Fenced code: from ``` or ~~~ to the same fence.
        if (fence != "") {
            if (line ~ "^ ? ? ?" fence) fence = ""
            next
        }
        if (match(line, /^ ? ? ?(```|~~~)/)) {
            fence = substr(line, RSTART, RLENGTH); sub(/^ +/, "", fence)
            next
        }
        # Indented code: four spaces or a tab after a blank line, and the lines that go on with it.
        if (line ~ /^(    |\t)/ && (blank || indented)) { indented = 1; blank = 0; next }
        if (line ~ /^[ \t]*$/) { blank = 1; span = 0; next }
        indented = 0; blank = 0

        # A heading counts with the text of its code spans.
        if (line !~ /^ *#######/ && match(line, /^ ? ? ?#+([ \t]|$)/)) {
            text = substr(line, RLENGTH + 1)
            sub(/[ \t]+#+[ \t]*$/, "", text)
            anchor = slug(text)
            if (anchor in seen) { n = ++seen[anchor]; anchor = anchor "-" n } else seen[anchor] = 0
            print "A\t" anchor
        }

        # Code spans, also one that goes on over a line break.
        if (span) {
            if (index(line, "`") == 0) next
            sub(/^[^`]*`/, "", line); span = 0
        }
        gsub(/`[^`]*`/, "", line)
        if (index(line, "`") > 0) { sub(/`.*$/, "", line); span = 1 }

        rest = line
        while (match(rest, /<a [^>]*(id|name)="[^"]*"/)) {
            found = substr(rest, RSTART, RLENGTH); sub(/^.*(id|name)="/, "", found); sub(/"$/, "", found)
            print "A\t" found
            rest = substr(rest, RSTART + RLENGTH)
        }
        if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]*[^ \t]+/)) {
            target = substr(line, RSTART, RLENGTH); sub(/^[^]]*\]:[ \t]*/, "", target)
            print "L\t" NR "\t" target
        }
        rest = line
        while (match(rest, /\]\([^)]*\)/)) {
            target = substr(rest, RSTART + 2, RLENGTH - 3)
            rest = substr(rest, RSTART + RLENGTH)
            sub(/^[ \t]+/, "", target)
            if (target ~ /^</) { sub(/^</, "", target); sub(/>.*$/, "", target) }
            else sub(/[ \t].*$/, "", target)                     # a "title" after the target
            print "L\t" NR "\t" target
        }
    }' "$1"
}

declare -A anchors=() # page: its anchors, one a line
has_anchor() {         # has_anchor PAGE ANCHOR
    if [ -z "${anchors[$1]+set}" ]; then
        anchors[$1]=$(scan "$1" | awk -F'\t' '$1 == "A" { print $2 }')
    fi
    grep -qxF -- "$2" <<<"${anchors[$1]}"
}

pages=("$root/README.md")
if [ -d "$root/docs" ]; then
    while IFS= read -r page; do pages+=("$page"); done < <(find "$root/docs" -name '*.md' | sort)
fi

broken=0
report() { echo "${1#"$root"/}:$2: $3: $4"; broken=1; }
for page in "${pages[@]}"; do
    [ -f "$page" ] || { report "$page" 0 "(page)" "missing"; continue; }
    while IFS=$'\t' read -r kind line target; do
        [ "$kind" = L ] || continue
        case "$target" in
        "") report "$page" "$line" "()" "empty link"; continue ;;
        [A-Za-z]*:* | //*) continue ;; # a web address or another scheme
        esac
        path=${target%%#*}
        anchor=
        [[ "$target" == *"#"* ]] && anchor=${target#*#}
        if [ -z "$path" ]; then
            file=$page
        else
            file=$(realpath -m "$(dirname "$page")/$path")
            case "$file/" in
            "$root"/*) ;;
            *) report "$page" "$line" "$target" "leads out of the repository"; continue ;;
            esac
            [ -e "$file" ] || { report "$page" "$line" "$target" "no such file"; continue; }
        fi
        [ -n "$anchor" ] || continue
        case "$file" in
        *.md) ;;
        *) report "$page" "$line" "$target" "an anchor in a page that is not markdown"; continue ;;
        esac
        [ -f "$file" ] && has_anchor "$file" "$anchor" ||
            report "$page" "$line" "$target" "no heading makes #$anchor"
    done < <(scan "$page")
done
exit $broken
