#!/usr/bin/env bash
# Whole-run benchmark: builds tervin with the benchmarks, writes the seeded
# realistic sieve file (bench/make_sieve_tool.cpp) and, for each range,
# sieves it with tervin (primes per second of the whole run) and with
# count_steps_tool (the same search in-process, counting baby steps and
# giant-step keys). The cost per step is compared with the floor of a bare
# x87 multiply-mod plus hashtable probe at the range's depth
# (bench/floor_tool.cpp), its baby and giant figures weighted by the run's
# own counts. The timed runs load the Legendre cache built by a first short
# run, as a user's later runs do.
# Usage: bench/whole_run.sh [P0 P1]...   (default: ranges near 10^13, 10^15
#        and 2^61)
# BASELINE=/path/to/tervin also times that binary on each range, right after
# this build's run, in a folder and with a cache of its own; CORE=n pins
# every timed run to processor n, so both run side by side on one core.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
if [ $# -eq 0 ]; then
  set -- 10000000e6 10000008e6 1000000000e6 1000000008e6 2305843009200e6 2305843009210e6
fi
if [ $(($# % 2)) -ne 0 ]; then
  echo "usage: $0 [P0 P1]..." >&2
  exit 2
fi
pin=()
if [ -n "${CORE:-}" ]; then
  pin=(taskset -c "$CORE")
fi

cmake -S "$root" -B "$build" -DTERVIN_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j6 --target tervin make_sieve_tool count_steps_tool floor_tool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/make_sieve_tool" bench.txt
# Build the Legendre cache once, so the timed runs load it instead of
# spending their time on the tables.
"$build/tervin" -q -c -i bench.txt -p 1000000000 -P 1000010000 >/dev/null
if [ -n "${BASELINE:-}" ]; then
  mkdir base
  cp bench.txt base/
  (cd base && "$BASELINE" -q -c -i bench.txt -p 1000000000 -P 1000010000 >/dev/null)
fi

# A bound as tervin reads it (digits, optionally e and a decimal exponent)
# as a plain integer.
as_integer() {
  local m=${1%%[eE]*} e=0 zeros=""
  [ "$m" != "$1" ] && e=${1#*[eE]}
  while [ "$e" -gt 0 ]; do zeros="${zeros}0"; e=$((e - 1)); done
  echo "$m$zeros"
}

elapsed() {  # OUT COMMAND...: seconds taken by the command, its output in OUT
  local out=$1 t0 t1
  shift
  t0=$(date +%s.%N)
  "$@" >"$out"
  t1=$(date +%s.%N)
  echo "$t0 $t1" | awk '{ printf("%.3f", $2 - $1) }'
}

while [ $# -gt 0 ]; do
  p0=$1 p1=$2
  shift 2
  run=$(elapsed tervin.out "${pin[@]}" "$build/tervin" -q -i bench.txt -p "$p0" -P "$p1")
  base=""
  if [ -n "${BASELINE:-}" ]; then
    base=$(cd base && elapsed tervin.out "${pin[@]}" "$BASELINE" -q -i bench.txt -p "$p0" -P "$p1")
  fi
  "${pin[@]}" "$build/count_steps_tool" -q -i bench.txt -p "$p0" -P "$p1" >steps.out
  floor=$("${pin[@]}" "$build/floor_tool" $(($(as_integer "$p0") | 1)) | sed -n 's/^floor: baby step \([0-9.]*\) ns, giant-step key \([0-9.]*\) ns$/\1 \2/p')

  primes=$(sed -n 's/^primes \([0-9]*\),.*/\1/p' steps.out)
  search_ns=$(sed -n 's/.* \([0-9.]*\) ns\/step$/\1/p' steps.out)
  steps=$(sed -n 's/^baby steps \([0-9]*\), giant-step keys \([0-9]*\),.*/\1 \2/p' steps.out)
  echo "range $p0 .. $p1: $primes primes"
  grep '^baby steps' steps.out
  awk -v run="$run" -v base="$base" -v primes="$primes" -v steps="$steps" -v search="$search_ns" -v floor="$floor" 'BEGIN {
    split(steps, s, " ");
    split(floor, f, " ");
    n = s[1] + s[2];
    whole = run * 1e9 / n;
    weighted = (s[1] * f[1] + s[2] * f[2]) / n;
    printf("tervin whole run %.2f s, %.0f primes/sec, %.3f ns/step\n", run, primes / run, whole);
    if (base != "")
      printf("baseline whole run %.2f s, %.0f primes/sec: this build %.2fx\n", base, primes / base, base / run);
    printf("search only %.3f ns/step\n", search);
    printf("floor: baby step %.3f ns, giant-step key %.3f ns, %.3f ns/step for this mix\n", f[1], f[2], weighted);
    printf("ratio to floor: whole run %.2f, search only %.2f\n", whole / weighted, search / weighted);
  }'
done
