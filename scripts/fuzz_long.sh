#!/bin/sh
# The long fuzz runs: by default ten million inputs of the datafile target,
# of the WAV reader and of the settings reader, and two million of the score
# file (a score input costs a file write and, when damaged, a rewrite of the
# default table).
# Same build, corpus and failure rules as scripts/fuzz.sh; inputs that reach
# new code stay in build-fuzz/fuzz-corpus/<target> for the next run.
#
#   scripts/fuzz_long.sh [--runs N | --seconds N] [target...]
set -e
cd "$(dirname "$0")/.."
limit=""
case "$1" in
--runs | --seconds) limit="$1 $2"; shift 2 ;;
esac
targets="${*:-datafile wav scores settings}"
sh scripts/fuzz.sh --seconds 1 --runs 1 datafile >/dev/null  # builds build-fuzz
for t in $targets; do
    if [ -z "$limit" ]; then
        case "$t" in
        scores) this="--runs 2000000" ;;
        *) this="--runs 10000000" ;;
        esac
    else
        this="$limit"
    fi
    sh scripts/fuzz.sh --no-build $this "$t"
done
