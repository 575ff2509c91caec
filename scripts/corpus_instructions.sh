#!/usr/bin/env bash
# Counts the instructions that `tvkc -b` spends on every program of the
# shared corpus, each run under callgrind in a scratch folder of its own,
# three at a time. Prints the total and the 20 dearest programs; with
# KEEP=<dir> the per-program callgrind files stay in <dir> for annotating.
# A measuring tool: the test suite does not run it.
#
#   scripts/corpus_instructions.sh [path/to/tvkc]   (default build-rel/tvkc)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tvkc="$(realpath "${1:-$root/build-rel/tvkc}")"
corpus="$(realpath "$root/../shared/corpus")"
[ -x "$tvkc" ] || { echo "no tvkc at $tvkc" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
keep="${KEEP:-}"
[ -z "$keep" ] || mkdir -p "$keep"

# One row: "<number>\t<source>\t<extra library>" in, "<instructions>\t<source>" out.
run_row() {
  local number="$1" source="$2" extra="$3"
  local dir="$work/$number"
  mkdir -p "$dir"
  local args=(-b)
  [ -z "$extra" ] || args+=(-L "$corpus/$extra")
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=cg.out \
      "$tvkc" "${args[@]}" "$corpus/$source" >/dev/null 2>&1) || true
  local count
  count="$(sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$dir/cg.out" 2>/dev/null | head -1)"
  [ -z "$keep" ] || cp "$dir/cg.out" "$keep/$number.cg.out" 2>/dev/null || true
  printf '%s\t%s\n' "${count:-0}" "$source"
  rm -rf "$dir"
}
export -f run_row
export work corpus tvkc keep

tail -n +2 "$corpus/programs.tsv" |
  awk -F'\t' '{ printf "%d\t%s\t%s\n", NR, $1, $2 }' |
  tr '\n' '\0' |
  xargs -0 -P3 -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r n s e <<<"$1"; run_row "$n" "$s" "$e"' _ {} \
  >"$work/counts.tsv"

runs=$(wc -l <"$work/counts.tsv")
total=$(awk -F'\t' '{ s += $1 } END { printf "%.0f", s }' "$work/counts.tsv")
printf 'runs: %d\ntotal: %d instructions (%.3f G)\n\n20 dearest:\n' "$runs" "$total" \
  "$(awk -v t="$total" 'BEGIN { printf "%.3f", t / 1e9 }')"
sort -t$'\t' -k1,1nr "$work/counts.tsv" | head -20 |
  awk -F'\t' '{ printf "%12d  %s\n", $1, $2 }'
