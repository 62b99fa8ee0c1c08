#!/bin/sh
# Fails, naming them, when tracked C++ files differ from what .clang-format
# makes of them; `clang-format -i <file>` mends one. Outside a git checkout
# (a source release) there is nothing tracked to check.
cd "$(dirname "$0")/.."
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 0
files=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $files >/dev/null 2>&1 && exit 0
echo "check_format.sh: not as .clang-format has it (clang-format -i mends them):" >&2
for f in $files; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "  $f" >&2
done
exit 1
