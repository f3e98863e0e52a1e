#!/usr/bin/env bash
# Builds the native side-by-side harness with lumox linked in.
#
#   bench/peers.sh OUT            (from the checkout, after scripts/dev main or test)
#   OUT --rounds 15 CORPUS/typical_1M CORPUS/wide_1M ...
#
# The harness source comes from the shared benchmark kit; lumox's entry is
# bench/lumox_entry.inc. Needs Debian's nlohmann-json3-dev libsimdjson-dev
# libtomlplusplus-dev libyaml-cpp-dev (installed here when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The kit sits next to the checkout (or two levels up from a worktree).
kit=${LUMOX_BENCH_KIT:-}
if [ -z "$kit" ]; then
    for k in "$root/../shared/bench" "$root/../../shared/bench"; do
        [ -f "$k/peers_cpp/bench.cpp" ] && { kit=$k; break; }
    done
fi
[ -n "$kit" ] || { echo "benchmark kit not found: set LUMOX_BENCH_KIT" >&2; exit 2; }
out=${1:?usage: bench/peers.sh OUT}
lib=$root/build/release/src/liblumox.a
[ -f "$lib" ] || { echo "no $lib: run scripts/dev main first" >&2; exit 2; }

missing=()
for p in nlohmann-json3-dev libsimdjson-dev libtomlplusplus-dev libyaml-cpp-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$kit/peers_cpp/bench.cpp" "$work/"
cp "$root/bench/lumox_entry.inc" "$work/"
# bench.cpp includes the entry inside an anonymous namespace: the library's
# headers are included first, at file scope (their include guards keep the
# entry's own includes empty).
pre=(-include lumox/parse.hpp)
[ -f "$root/include/lumox/values.hpp" ] && pre+=(-include lumox/values.hpp)
g++ -std=c++17 "${pre[@]}" -O2 -DNDEBUG -DTOML_HEADER_ONLY=1 -DTOML_MAX_NESTED_VALUES=1048576 -DHAVE_LUMOX \
    -I"$work" -I"$root/include" -o "$out" "$work/bench.cpp" "$lib" -lsimdjson -lyaml-cpp
echo "built $out"
