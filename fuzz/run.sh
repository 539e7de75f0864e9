#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) in build-fuzz and
# runs each one for a fixed number of executions on a copy of its seed corpus
# (fuzz/corpus/<target>), so the corpus in the repository stays as it is.
#
#   fuzz/run.sh [-j JOBS] [RUNS] [TARGET ...]
#
# RUNS defaults to 20000 (the CI run); a long run is `fuzz/run.sh -j4 1000000`.
# TARGET names are those of fuzz/*_fuzz.cpp without the suffix; all by default.
# A unit slower than 10 seconds counts as a failure (a hang).
# Each target's log, new inputs and any crash file stay in the run folder
# (printed at the end) when a target fails; otherwise it is removed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=1
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
elif [[ "${1:-}" == -j* ]]; then
  jobs=${1#-j}
  shift
fi
runs=${1:-20000}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTERVIN_FUZZ=ON -DTERVIN_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null

work=$(mktemp -d "$PWD/build-fuzz/run.XXXXXX")

run_target() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir/tmp"
  cp -r "fuzz/corpus/$t" "$dir/corpus"
  # Standard output is closed: the readers' messages would only slow the run.
  if TMPDIR=$dir/tmp "build-fuzz/fuzz/${t}_fuzz" -runs="$runs" -timeout=10 -close_fd_mask=1 \
       -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus" >"$dir/log" 2>&1; then
    echo "$t: ok, $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$dir/log")," \
      "corpus $(ls "$dir/corpus" | wc -l) inputs, peak rss $(grep -o 'peak_rss_mb: *[0-9]*' "$dir/log" | grep -o '[0-9]*$') Mb"
  else
    echo "$t: FAILED, see $dir/log"
    tail -n 30 "$dir/log"
    return 1
  fi
}
export -f run_target
export work runs

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {}' || status=1
if [ $status -eq 0 ]; then
  rm -rf "$work"
else
  echo "run folder kept: $work"
fi
exit $status
