#!/usr/bin/env bash
# The window's build, read from Ninja's records of the last build: an edit to one source of the
# window compiles that source alone (the form's generated header is made from main_form.ui and
# nothing else), and the form's header brings its users no protocol or serial header beyond the
# two its declarations need, so that an edit to the poll decoding does not compile them again.
#
#   window_build_test.sh BUILD_DIR FORM_UI
set -euo pipefail
form_ui=$(realpath "$2")
cd "$1"
failed=0
fail() {
    echo "window_build_test: $*" >&2
    failed=1
}

# What the generated header is made from, leaving out the order-only inputs (after "||"), which
# order the build but never make it run again.
query=$(ninja -t query src/window/ui_main_form.h)
inputs=$(sed -n '/^  input:/,/^  outputs:/p' <<<"$query" | sed '1d;$d' | grep -v '^ *||' | sed 's/^ *//' | sort)
[ -n "$inputs" ] || fail "no build edge for ui_main_form.h"
while read -r input; do
    case "$input" in
    */uic) ;;
    "$form_ui") ;;
    *) fail "ui_main_form.h is made again when $input changes" ;;
    esac
done <<<"$inputs"

# The form's sources are compiled against that header, and no other copy of it.
form_deps=$(ninja -t deps src/window/CMakeFiles/trevisor_window.dir/main_form.cpp.o)
ui_headers=$(grep 'ui_main_form.h$' <<<"$form_deps" | sed 's/^ *//' || true)
[ "$ui_headers" = "$(pwd)/src/window/ui_main_form.h" ] || fail "main_form.cpp was compiled against ${ui_headers:-no ui_main_form.h}"

# The program's main source includes the form's header and nothing else of the project that
# pulls headers in: the project headers it was compiled with are the form's own.
deps=$(ninja -t deps CMakeFiles/trevisor.dir/src/main.cpp.o)
grep -q 'main_form.h$' <<<"$deps" || fail "main.cpp was not compiled with main_form.h (no record of the last build?)"
project_headers=$(grep -E '/src/(protocol|serial|sequences)/' <<<"$deps" | sed 's/^ *//' || true)
while read -r header; do
    [ -n "$header" ] || continue
    case "$header" in
    */protocol/debug_record.h | */serial/port_lister.h) ;;
    *) fail "the form's users compile against $header" ;;
    esac
done <<<"$project_headers"

exit $failed
