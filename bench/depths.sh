#!/usr/bin/env bash
# Depths benchmark: the time of the search alone (count_steps_tool, which
# starts its clock once the engine is set up and the range announced) of a
# window at each depth, with generated sieve files of 50 and 200 sequences
# and n up to 5*10^6 (bench/make_sieve_tool.cpp, written into a temporary
# folder), side by side:
#   baseline  BASELINE=DIR, another build folder (its count_steps_tool, or,
#             when it has none, one built from that build's own sources in
#             the temporary folder); left out when BASELINE is not set;
#             BASELINE="DIR1 DIR2" gives the columns base1 and base2;
#   this      this build;
#   other     this build with --no-avx512, when its tervin knows the option
#             and OPTIONS is not set.
# Each round runs the binaries in turn, one after the other, pinned to one
# core (CORE, 13 by default); every figure is the best of ROUNDS rounds (3).
# Each binary loads the Legendre tables from a cache file of its own, built
# by an untimed first run, as a user's later runs do.
# Each run times the methods at start-up, and one unlucky timing on a busy
# machine can pick a slower method; to compare the rest of the search alone,
# NAMED=1 names the same methods for every column: avx2/32 baby and giant
# steps and the avx2/8 ladder below 2^50, gen/8 for all three from 2^50
# (on a processor with AVX-512 IFMA, which takes the AVX-512 code path, name
# the AVX2 ones with OPTIONS=--no-avx512). A run that fails ends the script
# with its error.
# OPTIONS are given to every column: OPTIONS=--no-avx512 compares the AVX2
# code paths of the builds on a processor that has AVX-512 as well (the
# other column is then left out).
# Usage: bench/depths.sh [DEPTH...]   (default 10^13, 10^15, 2^52, 2^55, 2^61)
# Settings: BASELINE=DIR CORE=n ROUNDS=n WIDTH=n (10^6, the window's width)
#           SEQS="50 200" NMAX=5000000 BUILD_DIR (build-bench) NAMED=1
#           OPTIONS="..."
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
core=${CORE:-13}
rounds=${ROUNDS:-3}
width=${WIDTH:-1000000}
seqs=${SEQS:-"50 200"}
nmax=${NMAX:-5000000}
options=${OPTIONS:-}
if [ $# -eq 0 ]; then
  set -- 10000000000000 1000000000000000 4503599627370496 36028797018963968 2305843009213693952
fi

cmake -S "$root" -B "$build" -DTERVIN_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target tervin make_sieve_tool count_steps_tool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The columns: a name, a tervin, its count_steps_tool and extra options.
names=() programs=() tools=() extras=()
set -f
baselines=(${BASELINE:-})
set +f
for b in "${!baselines[@]}"; do
  dir=${baselines[$b]}
  name=baseline
  [ "${#baselines[@]}" -gt 1 ] && name=base$((b + 1))
  tool=$dir/count_steps_tool
  if [ ! -x "$tool" ]; then
    src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
    echo "building count_steps_tool of $src ($name's sources) ..."
    cmake -S "$src" -B "$work/$name-build" -DTERVIN_BENCH=ON -DTERVIN_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$work/$name-build" -j8 --target count_steps_tool >/dev/null
    tool=$work/$name-build/count_steps_tool
  fi
  echo "$name: $dir"
  names+=("$name") programs+=("$dir/tervin") tools+=("$tool") extras+=("$options")
done
names+=(this) programs+=("$build/tervin") tools+=("$build/count_steps_tool") extras+=("$options")
if [ -z "$options" ] && "$build/tervin" --help 2>&1 | grep -q -- '--no-avx512'; then
  names+=(other) programs+=("$build/tervin") tools+=("$build/count_steps_tool") extras+=(--no-avx512)
fi
columns=${#names[@]}

cd "$work"
for s in $seqs; do
  "$build/make_sieve_tool" "seqs$s.txt" 20261222 "$s" "$nmax"
  for c in $(seq 0 $((columns - 1))); do
    # shellcheck disable=SC2086
    "${programs[$c]}" -q -i "seqs$s.txt" -C "cache$s-$c.bin" -p 1000000000 -P 1000001000 \
      -f factors.txt ${extras[$c]} >/dev/null
  done
done

declare -A best
for round in $(seq "$rounds"); do
  for p0 in "$@"; do
    p1=$((p0 + width))
    methods=""
    if [ -n "${NAMED:-}" ]; then
      if [ "$p1" -lt 1125899906842624 ]; then
        methods="-B avx2/32 -G avx2/32 --ladder avx2/8"
      else
        methods="-B gen/8 -G gen/8 --ladder gen/8"
      fi
    fi
    for s in $seqs; do
      for c in $(seq 0 $((columns - 1))); do
        # shellcheck disable=SC2086
        out=$(taskset -c "$core" "${tools[$c]}" -q -i "seqs$s.txt" -C "cache$s-$c.bin" -p "$p0" -P "$p1" \
          -f factors.txt ${extras[$c]} $methods 2>&1 || true)
        t=$(echo "$out" | sed -n 's/.*primes [0-9]*, search \([0-9.]*\) s,.*/\1/p')
        if [ -z "$t" ]; then
          echo "${names[$c]} at $p0 with $s sequences: $(echo "$out" | grep -m1 ERROR)" >&2
          exit 1
        fi
        key="$p0 $s $c"
        if [ -z "${best[$key]:-}" ] || awk -v a="$t" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
          best[$key]=$t
        fi
      done
    done
  done
done

echo "search seconds of a window of $width from each depth, best of $rounds rounds on core $core${NAMED:+, methods named}${OPTIONS:+, options $OPTIONS}"
header=$(printf "%-22s %5s" "window from" seqs)
for c in $(seq 0 $((columns - 1))); do header+=$(printf " %9s" "${names[$c]}"); done
this=${#baselines[@]}
for b in "${!baselines[@]}"; do header+=$(printf " %9s" "vs ${names[$b]}"); done
[ "$columns" -gt $((this + 1)) ] && header+=$(printf " %9s" "vs other")
echo "$header"
for p0 in "$@"; do
  for s in $seqs; do
    line=$(printf "%-22s %5s" "$p0" "$s")
    for c in $(seq 0 $((columns - 1))); do line+=$(printf " %9.3f" "${best[$p0 $s $c]}"); done
    for b in "${!baselines[@]}"; do
      line+=$(awk -v b="${best[$p0 $s $b]}" -v t="${best[$p0 $s $this]}" 'BEGIN { printf(" %8.2fx", b / t) }')
    done
    if [ "$columns" -gt $((this + 1)) ]; then
      line+=$(awk -v o="${best[$p0 $s $((this + 1))]}" -v t="${best[$p0 $s $this]}" 'BEGIN { printf(" %8.2fx", o / t) }')
    fi
    echo "$line"
  done
done
