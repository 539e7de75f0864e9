#!/usr/bin/env bash
# Usage: .ci/same_factors.sh REFERENCE OTHER...
# Sieves the bundled example and two generated sieve files, one just below
# 2^50 and one near 2^62, with the program REFERENCE and with the command
# OTHER (e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/tervin"),
# and compares the factors files byte for byte with cmp. Each generated file
# holds terms with a known prime factor in its window.
set -euo pipefail
cd "$(dirname "$0")/.."
ref=$(realpath "$1")
shift
other=()
for word in "$@"; do  # files by absolute name: the runs start in folders of their own
  if [ -f "$word" ]; then other+=("$(realpath "$word")"); else other+=("$word"); fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ABCD header for k*5^n+c with every n from n0 to n1.
sequence() {
  echo "ABCD $1*5^\$a$2 [$3]"
  for ((n = $3; n < $4; n++)); do echo 1; done
}
# 2^50 - 229287 divides 2757491088*5^221-1, 2^50 - 257447 divides
# 1869051508*5^1122-1, 2^50 - 410927 divides 2979582650*5^1071+1.
{
  sequence 2757491088 -1 200 260
  sequence 1869051508 -1 1100 1160
  sequence 2979582650 +1 1050 1110
} >"$work/near50.txt"
# 3*q = 90667426*5^16-1 = 453337130*5^15-1 = 2266685650*5^14-1 and
# 139*r = 4200961122*5^16+1 for primes q = 4611583760579427083 and
# r = 4611624433119520009.
{
  sequence 90667426 -1 10 40
  sequence 453337130 -1 10 40
  sequence 2266685650 -1 10 40
  sequence 4200961122 +1 10 40
} >"$work/near62.txt"

cases=(
  "examples/tvndata.txt -P 300000"
  "$work/near50.txt -p 1125899906421697 -P 1125899906842623"
  "$work/near62.txt -p 4611583760579426000 -P 4611583760579428000"
  "$work/near62.txt -p 4611624433119519000 -P 4611624433119521000"
)
for c in "${cases[@]}"; do
  read -r file range <<<"$c"
  file=$(realpath "$file")
  rm -rf "$work/a" "$work/b"
  mkdir "$work/a" "$work/b"
  # shellcheck disable=SC2086
  (cd "$work/a" && "$ref" -i "$file" $range >/dev/null)
  # shellcheck disable=SC2086
  (cd "$work/b" && "${other[@]}" -i "$file" $range >/dev/null)
  [ -s "$work/a/factors.txt" ] || { echo "no factors for $c" >&2; exit 1; }
  cmp "$work/a/factors.txt" "$work/b/factors.txt"
  echo "same factors ($(wc -l <"$work/a/factors.txt") lines): $(basename "$file") $range"
done
