#!/usr/bin/env bash
# Fuzzes the compiler: builds the libFuzzer target of tests/fuzz with clang
# in build-fuzz/ (it compiles each input plain and with -Oa), gathers the
# .spin files of ../shared/corpus and the sources of ../shared/fixtures as
# seeds, and runs libFuzzer for <seconds> on <cores> parallel processes,
# going on past each crash.
#
#   scripts/fuzz.sh <seconds> [<cores>]     (cores default: 4)
#
# Settings, from the environment: TVK_FUZZ_WORK (default build-fuzz/work)
# holds seeds/, corpus/ (what the fuzzer learnt; kept between runs) and
# findings/ (crash-*, leak-*, timeout-*, oom-* inputs); TVK_FUZZ_MAX_LEN
# (input bytes, default 8192), TVK_FUZZ_TIMEOUT (seconds per input, default
# 10), TVK_FUZZ_RSS_MB (default 2048). The log is <work>/fuzz.log; the last
# "#<n>" status line there counts the executions.
# To replay one finding with the compiler's output shown (and its stack):
#   UBSAN_OPTIONS=print_stacktrace=1 build-fuzz/tests/fuzz/tvkc_fuzz <finding>
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
seconds=$1
cores=${2:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
shared=$root/../shared
build=$root/build-fuzz
work=${TVK_FUZZ_WORK:-$build/work}
max_len=${TVK_FUZZ_MAX_LEN:-8192}
timeout=${TVK_FUZZ_TIMEOUT:-10}
rss_mb=${TVK_FUZZ_RSS_MB:-2048}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$cores" --target tvkc_fuzz
fuzzer=$build/tests/fuzz/tvkc_fuzz

mkdir -p "$work/corpus" "$work/findings"
work=$(cd "$work" && pwd)
# Seeds, gathered once: every .spin file of the corpus (in its folders), and
# each fixture row's source with its \n, \t, \r and \\ escapes decoded.
seeds=$work/seeds
if [ ! -d "$seeds" ]; then
  rm -rf "$seeds.new"
  mkdir -p "$seeds.new/corpus" "$seeds.new/fixtures"
  (cd "$shared/corpus" && find . -type f -iname '*.spin' -print0 | tar --null -T - -cf -) |
    tar -xf - -C "$seeds.new/corpus"
  for table in "$shared"/fixtures/*.tsv; do
    awk -F'\t' -v out="$seeds.new/fixtures/$(basename "$table" .tsv)" '
      NR > 1 && $2 != "" {
        s = $2; src = ""
        for (i = 1; i <= length(s); i++) {
          c = substr(s, i, 1)
          if (c == "\\" && i < length(s)) {
            d = substr(s, i + 1, 1)
            if (d == "n") { src = src "\n"; i++; continue }
            if (d == "t") { src = src "\t"; i++; continue }
            if (d == "r") { src = src "\r"; i++; continue }
            if (d == "\\") { src = src "\\"; i++; continue }
          }
          src = src c
        }
        f = sprintf("%s-%03d.spin", out, NR - 1)
        printf "%s", src > f
        close(f)
      }' "$table"
  done
  mv "$seeds.new" "$seeds"
fi
echo "$(find "$seeds" -type f | wc -l) seeds in $seeds"

# The fuzzer's scratch folders (one per process) go to memory where there is
# some: every input is written there as a file.
scratch=$work/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm/tvkc-fuzz-$$
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# A small quarantine still catches a run that uses what the previous one
# freed, and halves the time of an input: with the default every input's
# memory comes from fresh pages.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$work"
TMPDIR=$scratch "$fuzzer" -fork="$cores" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb="$rss_mb" \
  -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/findings/" \
  "$work/corpus" "$seeds" 2>&1 | tee "$work/fuzz.log"
echo "findings: $(ls "$work/findings" | wc -l) in $work/findings"
