#!/usr/bin/env bash
# Whole-run benchmark: builds tervin with the benchmarks, writes the seeded
# realistic sieve file (bench/make_sieve_tool.cpp), sieves a fixed range near
# 10^12 with tervin (primes per second of the whole run) and with
# count_steps_tool (the same search in-process, counting baby steps and
# giant-step keys), then compares the cost per step with the floor of a bare
# multiply-mod plus hashtable probe on this machine (../shared/tools/floor.sh).
# The timed runs load the Legendre cache built by a first short run.
# Usage: bench/whole_run.sh [P0 P1]   (defaults 1000000e6 1000010e6)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
p0=${1:-1000000e6}
p1=${2:-1000010e6}

cmake -S "$root" -B "$build" -DTERVIN_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target tervin make_sieve_tool count_steps_tool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/make_sieve_tool" bench.txt
# Build the Legendre cache once, as a user's first run does, so the timed
# runs load it instead of spending their time on the tables.
"$build/tervin" -q -c -i bench.txt -p 1000000000 -P 1000010000 >/dev/null

t0=$(date +%s.%N)
"$build/tervin" -q -i bench.txt -p "$p0" -P "$p1" >tervin.out
t1=$(date +%s.%N)
"$build/count_steps_tool" -q -i bench.txt -p "$p0" -P "$p1" >steps.out
floor_out=$("$root/../shared/tools/floor.sh")

primes=$(sed -n 's/^primes \([0-9]*\),.*/\1/p' steps.out)
search_ns=$(sed -n 's/.* \([0-9.]*\) ns\/step$/\1/p' steps.out)
steps=$(sed -n 's/^baby steps \([0-9]*\), giant-step keys \([0-9]*\),.*/\1 \2/p' steps.out)
floor=$(echo "$floor_out" | sed -n 's/.*mean \([0-9.]*\) ns\/step.*/\1/p')

echo "range $p0 .. $p1: $primes primes"
grep '^baby steps' steps.out
echo "$floor_out" | tail -1
awk -v t0="$t0" -v t1="$t1" -v primes="$primes" -v steps="$steps" -v search="$search_ns" -v floor="$floor" 'BEGIN {
  split(steps, s, " ");
  run = t1 - t0;
  whole = run * 1e9 / (s[1] + s[2]);
  printf("tervin whole run %.2f s, %.0f primes/sec, %.3f ns/step\n", run, primes / run, whole);
  printf("search only %.3f ns/step\n", search);
  printf("ratio to floor: whole run %.2f, search only %.2f (target <= 1.5)\n", whole / floor, search / floor);
}'
