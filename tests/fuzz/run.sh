#!/usr/bin/env bash
# The fuzz targets (one libFuzzer program per parser of outside bytes).
#
#   run.sh --seconds N [target...]   fuzz each target for N seconds, one after
#                                    the other, and print executions and coverage
#   run.sh --regression [target...]  build, then run each target once over its
#                                    seed corpus; fails on any crash or hang
#
# Targets: script split registry bitmap journal sums storage decoder diff pe validate inspect (all when none is named).
# Seeds live in tests/fuzz/corpus/<target>; what a fuzzing run finds goes to
# build/fuzz/work/<target> and crashes to build/fuzz/artifacts/<target>.
set -euo pipefail
cd "$(dirname "$0")/../.."

all_targets=(script split registry bitmap journal sums storage decoder diff pe validate inspect)
build_dir=build/fuzz
seeds=tests/fuzz/corpus

usage() {
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

build() {
  local log="$build_dir/build.log"
  mkdir -p "$build_dir"
  if ! { cmake -S tests/fuzz -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang &&
         nice -n 10 cmake --build "$build_dir" -j2 --target "${targets[@]/#/fuzz_}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz: build failed" >&2
    exit 1
  fi
}

options_of() {
  local target=$1
  local dict=tests/fuzz/dict/$target.dict
  echo -n "-timeout=10 -rss_limit_mb=2048"
  # Scripts and registry paths are short texts; longer inputs only slow the
  # search down. Pictures and stubs take the default (the largest seed, at
  # least 4096 bytes).
  case $target in
    script | split | registry) echo -n " -max_len=512" ;;
  esac
  [ -f "$dict" ] && echo -n " -dict=$dict"
  return 0
}

regression() {
  local failed=()
  for t in "${targets[@]}"; do
    local files=("$seeds/$t"/*)
    [ -e "${files[0]}" ] || { echo "fuzz: $t has no seeds in $seeds/$t" >&2; failed+=("$t"); continue; }
    # Files as arguments: each is run once, nothing is mutated.
    if nice -n 10 "$build_dir/fuzz_$t" $(options_of "$t") "${files[@]}" >"$build_dir/$t.regression.log" 2>&1; then
      printf 'fuzz %-9s %4d seeds ok\n' "$t" "${#files[@]}"
    else
      printf 'fuzz %-9s FAILED (see %s)\n' "$t" "$build_dir/$t.regression.log"
      grep -m1 -E 'ERROR|invariant|runtime error|Test unit written' "$build_dir/$t.regression.log" || true
      failed+=("$t")
    fi
  done
  ((${#failed[@]} == 0)) || { echo "fuzz: failures in ${failed[*]}" >&2; exit 1; }
}

fuzz_for() {
  local seconds=$1
  local failed=() summary=()
  for t in "${targets[@]}"; do
    local work="$build_dir/work/$t" artifacts="$build_dir/artifacts/$t/" log="$build_dir/$t.fuzz.log"
    mkdir -p "$work" "$artifacts"
    echo "fuzz: $t for ${seconds}s (log $log)" >&2
    local status=0
    nice -n 10 "$build_dir/fuzz_$t" $(options_of "$t") -max_total_time="$seconds" -print_final_stats=1 \
      -use_value_profile=1 -artifact_prefix="$artifacts" "$work" "$seeds/$t" >"$log" 2>&1 || status=$?
    local execs cov ft
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    local result=ok
    if ((status != 0)); then
      result="CRASH (exit $status): $(grep -m1 -oE 'Test unit written to .*' "$log" || echo "see $log")"
      failed+=("$t")
    fi
    summary+=("$(printf '%-9s %12s execs  cov %6s  ft %7s  %s' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result")")
  done
  printf '%s\n' "${summary[@]}"
  ((${#failed[@]} == 0)) || exit 1
}

mode=${1:-}
shift || true
case "$mode" in
  --seconds)
    [[ ${1:-} =~ ^[0-9]+$ ]] || usage
    seconds=$1
    shift
    ;;
  --regression) ;;
  *) usage ;;
esac
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz: unknown target $t" >&2; exit 2; }
done

build
if [ "$mode" = --regression ]; then regression; else fuzz_for "$seconds"; fi
