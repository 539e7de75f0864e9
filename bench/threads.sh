#!/usr/bin/env bash
# Threads benchmark: the realistic sieve file of the whole-run benchmark
# (bench/make_sieve_tool.cpp), one range sieved with -t 1, 2, 4, 8 in turn by
# count_steps_tool (the program's own sieve, in-process, timing the search
# after the set-up). Prints for each count the primes per second of the
# search, the speed-up against -t 1 of the same run, the wall time of the
# whole run and its peak memory. Workers are pinned to distinct CPUs (-A F:
# worker i on CPU F + i, F = FIRST_CPU, 1 by default) when the machine has
# enough of them. The methods
# the first run picks are named for all runs, so every run follows the same
# plan. A shared or virtual machine's speed drifts from minute to minute, so
# the counts are run in turn ROUNDS times (3 by default) and each count's
# best round is shown.
# Usage: bench/threads.sh [P0 P1]   (defaults 1000000000000 1000040000000)
#        COUNTS="1 2 4 8 15" bench/threads.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
p0=${1:-1000000000000}
p1=${2:-1000040000000}
counts=${COUNTS:-"1 2 4 8"}
first=${FIRST_CPU:-1}
rounds=${ROUNDS:-3}

cmake -S "$root" -B "$build" -DTERVIN_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target tervin make_sieve_tool count_steps_tool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/make_sieve_tool" bench.txt
# The Legendre cache, built once as a user's first run does.
"$build/tervin" -q -c -i bench.txt -p 1000000000 -P 1000010000 >/dev/null
methods=$("$build/tervin" -v -q -i bench.txt -p "$p0" -P "$((p0 + 1000))" 2>/dev/null |
  sed -n 's/^Baby step method \(.*\), giant step method \(.*\), ladder method \(.*\)\.$/-B \1 -G \2 --ladder \3/p' |
  head -1) || true
[ -n "$methods" ] || methods=""
cpus=$(nproc)

echo "range $p0 .. $p1, methods: ${methods:-timed per run}, $cpus CPUs, best of $rounds rounds"
declare -A best_rate best_wall best_rss
for round in $(seq "$rounds"); do
  for n in $counts; do
    pin=""
    [ $((first + n)) -le "$cpus" ] && pin="-A $first"
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o time.txt "$build/count_steps_tool" -q -i bench.txt -p "$p0" -P "$p1" \
      -t "$n" $pin $methods >steps.txt
    rate=$(sed -n 's/^primes [0-9]*, search [0-9.]* s, \([0-9]*\) primes\/sec$/\1/p' steps.txt)
    read -r wall rss <time.txt
    if [ -z "${best_rate[$n]:-}" ] || [ "$rate" -gt "${best_rate[$n]}" ]; then
      best_rate[$n]=$rate
      best_wall[$n]=$wall
      best_rss[$n]=$rss
    fi
  done
done
printf "%8s %14s %9s %10s %12s\n" threads primes/sec speed-up wall-s peak-MB
base=""
for n in $counts; do
  [ -n "$base" ] || base=${best_rate[$n]}
  awk -v n="$n" -v r="${best_rate[$n]}" -v b="$base" -v w="${best_wall[$n]}" -v m="${best_rss[$n]}" \
    'BEGIN { printf("%8d %14.0f %9.2f %10.2f %12.1f\n", n, r, r / b, w, m / 1024) }'
done
