#!/usr/bin/env bash
# Builds the native side-by-side harness (bench/peers.cpp) with lumox linked in.
#
#   bench/peers.sh OUT            (from the checkout, after scripts/dev main or test)
#   OUT --rounds 15 CORPUS/typical_1M CORPUS/wide_1M ...
#   bench/peers.sh OUT LIB INCLUDE   (another build's liblumox.a and its include/,
#                                      as bench/ab.sh does)
#
# lumox's entry is bench/lumox_entry.inc. Needs Debian's nlohmann-json3-dev
# libsimdjson-dev libtomlplusplus-dev libyaml-cpp-dev (installed here when
# missing). toml++ is compiled header-only so that its nesting limit can be
# raised for the deep corpus; simdjson's is raised at run time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: bench/peers.sh OUT}
lib=${2:-$root/build/release/src/liblumox.a}
include=${3:-$root/include}
[ -f "$lib" ] || { echo "no $lib: run scripts/dev main first" >&2; exit 2; }

missing=()
for p in nlohmann-json3-dev libsimdjson-dev libtomlplusplus-dev libyaml-cpp-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# peers.cpp includes the entry inside an anonymous namespace: the library's
# headers are included first, at file scope (their include guards keep the
# entry's own includes empty).
g++ -std=c++17 -include lumox/parse.hpp -include lumox/values.hpp -O2 -DNDEBUG \
    -DTOML_HEADER_ONLY=1 -DTOML_MAX_NESTED_VALUES=1048576 -DHAVE_LUMOX \
    -I"$root/bench" -I"$include" -o "$out" "$root/bench/peers.cpp" "$lib" -lsimdjson -lyaml-cpp
echo "built $out"
