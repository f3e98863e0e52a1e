#!/usr/bin/env bash
# Times lumox's parse at two revisions in turn: each revision is built in a
# worktree of its own, linked into the side-by-side harness (bench/peers.cpp,
# compiled against that revision's headers), and the two harnesses run one
# after the other, lumox only, RUNS times each.
#
#   bench/ab.sh [--runs N] REV_A REV_B CORPUS/typical_1M [CORPUS/wide_1M ...]
#
# Prints, for each document and revision, lumox's median ms of every run (a
# run is `peers_bench --rounds 7 --only lumox`) and their median. Needs what
# bench/peers.sh needs; the worktrees and builds stay under
# ${LUMOX_AB_DIR:-/tmp/lumox-ab} for the next comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
if [ "${1:-}" = --runs ]; then
    runs=${2:?}
    shift 2
fi
[ $# -ge 3 ] || { sed -n '6,7p' "$0" >&2; exit 2; }
rev_a=$1 rev_b=$2
shift 2
work=${LUMOX_AB_DIR:-/tmp/lumox-ab}
mkdir -p "$work"

# build REV: prints the path of the harness linked with REV's library.
build() {
    local sha dir
    sha=$(git -C "$root" rev-parse --short=12 "$1^{commit}")
    dir=$work/$sha
    if [ ! -d "$dir" ]; then
        git -C "$root" worktree add --detach -q "$dir" "$sha" >&2
    fi
    if [ ! -x "$dir/peers_bench" ]; then
        cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMOX_BUILD_PYTHON=OFF \
            -DLUMOX_BUILD_TESTS=OFF >/dev/null
        cmake --build "$dir/build" --target lumox >/dev/null
        # The harness of this checkout, against the revision's library and headers.
        "$root/bench/peers.sh" "$dir/peers_bench" "$dir/build/src/liblumox.a" "$dir/include" >&2
    fi
    echo "$dir/peers_bench"
}

bin_a=$(build "$rev_a")
bin_b=$(build "$rev_b")
for ((i = 0; i < runs; i++)); do
    for side in a b; do
        bin=$bin_a rev=$rev_a
        [ $side = b ] && bin=$bin_b rev=$rev_b
        "$bin" --rounds 7 --only lumox "$@" 2>&1 |
            awk -v rev="$rev" '/^== /{doc=$2} /^  lumox /{print doc, rev, $3}'
    done
done | awk '
    { key = $1 " " $2; times[key] = times[key] " " $3 }
    END {
        for (key in times) {
            count = split(substr(times[key], 2), t, " ")
            for (i = 1; i <= count; i++)
                for (j = i + 1; j <= count; j++)
                    if (t[j] + 0 < t[i] + 0) { x = t[i]; t[i] = t[j]; t[j] = x }
            med = count % 2 ? t[(count + 1) / 2] : (t[count / 2] + t[count / 2 + 1]) / 2
            split(key, k, " ")
            printf "%-14s %-12s median %9.3f ms  (runs:%s)\n", k[1], k[2], med, times[key]
        }
    }' | sort
