#!/bin/sh
# A build, the game and the tests write only into build folders: this fails
# when anything else has appeared in the source tree (untracked, ignored or
# changed) since BEFORE, a `git status --porcelain --ignored` taken earlier
# (test.sh takes one at its start with --save), so that a checkout with
# changes of its own passes too. Outside a git checkout it checks nothing.
#
#   scripts/check_tree.sh --save FILE   note the tree as it is now
#   scripts/check_tree.sh FILE          fail on what is new since (FILE is removed)
cd "$(dirname "$0")/.."
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    [ "$1" = --save ] || echo "check_tree.sh: not a git checkout; the source tree is not checked"
    exit 0
fi
if [ "$1" = --save ]; then
    git status --porcelain --ignored >"$2"
    exit 0
fi
before="$1"
new="$(git status --porcelain --ignored | grep -vxF -f "$before" | grep -v '^!! build[^/]*/$')"
rm -f "$before"
if [ -n "$new" ]; then
    echo "check_tree.sh: the build or the tests left these in the source tree:" >&2
    echo "$new" >&2
    exit 1
fi
echo "check_tree.sh: the source tree holds nothing new but build folders"
