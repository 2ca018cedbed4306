#!/usr/bin/env bash
# The link check against a fixture whose links are known: it must name exactly the broken ones
# (a missing page, a missing or fenced heading, a link out of the repository, an anchor in a
# file that is no page) and pass over the good ones and the links that are only code text.
#
#   check_links_test.sh CHECK_LINKS FIXTURE
set -uo pipefail
check=$1 fixture=$2

expected='README.md:9: docs/gone.md: no such file
README.md:9: docs/page.md#set-up: no heading makes #set-up
README.md:10: #nowhere: no heading makes #nowhere
README.md:10: ../../../../etc/passwd: leads out of the repository
README.md:10: docs/images/shot.txt#top: an anchor in a page that is not markdown
README.md:11: #not-a-heading: no heading makes #not-a-heading
README.md:11: docs/page.md#not-a-heading: no heading makes #not-a-heading
docs/page.md:13: ../README.md#gone: no heading makes #gone'

status=0
found=$(bash "$check" "$fixture") || status=$?
failed=0
if [ "$status" -ne 1 ]; then
    echo "check_links_test: the check exited $status on broken links, not 1" >&2
    failed=1
fi
if [ "$found" != "$expected" ]; then
    echo "check_links_test: the check reported other links than the broken ones:" >&2
    diff <(echo "$expected") <(echo "$found") >&2
    failed=1
fi
exit $failed
