#!/usr/bin/env bash
# Factor-heavy run: the seeded sieve file of make_sieve_tool.cpp (7.6 million
# terms) sieved at shallow depth, where factor lines come by the hundred
# thousand, once into the factors file alone and once with -D (every later
# hit on a factored term a duplicates line). It shows what writing the lines
# costs: wall time against CPU time, on a real disk, never tmpfs (the folder
# is BENCH_DIR, by default beside the build in the source tree).
# Usage: bench/factor_heavy.sh [TERVIN [P0 P1]]   (defaults build/tervin 400000 1e6)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tervin=$(realpath "${1:-$root/build/tervin}")
p0=${2:-400000}
p1=${3:-1e6}
work=${BENCH_DIR:-$root/build-factor-bench}

mkdir -p "$work"
cd "$work"
if [ ! -s bench.txt ]; then
  "${CXX:-g++}" -O2 -std=c++20 -o make_sieve_tool "$root/bench/make_sieve_tool.cpp"
  ./make_sieve_tool bench.txt
fi
# The tables are built once, as a user's first run does, so the timed runs
# spend their time on the sieve and its output.
[ -s tvncache.bin ] || "$tervin" -q -c -i bench.txt -p 1000000000 -P 1000010000 >/dev/null

run() {
  local label=$1
  shift
  rm -f factors.txt dups.txt checkpoint.txt
  sync
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$tervin" -q -i bench.txt -p "$p0" -P "$p1" "$@" >/dev/null; } 2>&1)
  read -r wall user sys <<<"$t"
  local lines
  lines=$(cat factors.txt dups.txt 2>/dev/null | wc -l)
  awk -v l="$label" -v n="$lines" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    c = u + s
    printf "%-16s %8d lines  wall %7.2f s  cpu %7.2f s (user %.2f, sys %.2f)  wall / (1.5 cpu + 1) = %.2f\n",
           l, n, w, c, u, s, w / (1.5 * c + 1)
  }'
}

echo "$tervin, $p0 <= p <= $p1, in $work"
run "factors"
run "factors and -D" -D dups.txt
