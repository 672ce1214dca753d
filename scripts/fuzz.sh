#!/bin/sh
# Runs every fuzz target for the given number of seconds (default 300),
# as many at a time as there are processors, and keeps what adds coverage
# in its seed directory (tests/fuzz/seeds/<target>/). Findings and logs go
# to build/fuzz/findings/. "fuzz.sh <seconds> <target>..." runs only those.
# "fuzz.sh --smoke [seconds]" is CI's short pass: every target for a few
# seconds (default 4) from its seeds, nothing kept, and a failing status
# when the preset does not build or any target finds something.
# FUZZ_JOBS sets how many targets run at a time (default: the processors).
set -eu
cd "$(dirname "$0")/.."
build=build/fuzz
findings=$build/findings

run_one() {
    name=${1#fuzz_}
    seeds=tests/fuzz/seeds/$name
    work=$build/corpus/$name
    log=$findings/$name.log
    mkdir -p "$seeds" "$work"
    # New inputs go to the work corpus; the merge then keeps in the seed
    # directory only those that reach code no seed reaches (hit counts left
    # out, else every input that runs a known loop once more would stay).
    status=0
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$2" -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$findings/$name-" -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1 || status=$?
    if [ "$3" = keep ]; then
        "$build/tests/fuzz/fuzz_$name" -merge=1 -use_counters=0 "$seeds" "$work" >>"$log" 2>&1 || true
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$status" -eq 0 ]; then
        echo "$name: ${runs:-?} executions, no finding"
    else
        echo "$name: FINDING after ${runs:-?} executions, see $log"
        tail -n 40 "$log"
        return 1
    fi
}

if [ "${1:-}" = "--one" ]; then
    run_one "$2" "$3" "$4" || [ "$4" = keep ]
    exit
fi

keep=keep
if [ "${1:-}" = "--smoke" ]; then
    keep=smoke
    shift
    seconds=${1:-4}
    # A fresh work corpus each time: the pass checks the seeds, not an old run.
    rm -rf "$build/corpus"
    set --
else
    seconds=${1:-300}
    [ $# -gt 0 ] && shift
    ./scripts/install-deps.sh
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p "$findings"
if [ $# -gt 0 ]; then
    targets=$*
else
    targets=$(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sed 's/^fuzz_//' | sort)
fi
printf '%s\n' $targets | xargs -P "${FUZZ_JOBS:-$(nproc)}" -I{} "$0" --one {} "$seconds" "$keep"
