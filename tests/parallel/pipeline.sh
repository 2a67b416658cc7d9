#!/usr/bin/env bash
# GNU parallel cuts each input into parts on every core, stddev-partial
# summarises each part, stddev-merge merges them: the same outcome as stddev
# on the whole input, at part sizes from a few bytes up, both with the parts
# piped (--pipepart) and with each job reading its byte range itself
# (--part K/N), in order (-k) and in the order the jobs end, which the merge
# puts right. The inputs are shared out among SHARES tests, each taking
# those whose place in the list is SHARE modulo SHARES, so that CTest can
# run them side by side. Exits 77 (skipped) where GNU parallel is not
# installed.
# Usage: pipeline.sh STDDEV STDDEV_PARTIAL STDDEV_MERGE SHARE/SHARES
set -euo pipefail
stddev=$(realpath "$1") partial=$(realpath "$2") merge=$(realpath "$3")
share=${4%/*} shares=${4#*/}
here=$(cd "$(dirname "$0")" && pwd)
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/inputs.py" "$work"

failures=0
# Runs the pipeline given as arguments over one input and compares it with
# stddev's outcome on the whole of it.
check() {
  local input=$1 label=$2; shift 2
  "$stddev" <"$input" >"$work/want.out" 2>"$work/want.err" && echo 0 >"$work/want.status" ||
    echo $? >"$work/want.status"
  set +e
  ( set -o pipefail; "$@" 2>"$work/parallel.err" | "$merge" ) >"$work/got.out" 2>"$work/got.err"
  echo $? >"$work/got.status"
  set -e
  python3 "$here/compare.py" "$(basename "$input") $label" "$input" "$work/want.out" "$work/want.err" \
    "$work/want.status" "$work/got.out" "$work/got.err" "$work/got.status" ||
    failures=$((failures + 1))
}

index=-1
for input in "$work"/*; do
  index=$((index + 1))
  ((index % shares == share)) || continue
  size=$(stat -c %s "$input")
  [[ -f $input && $size -gt 0 ]] || continue
  # A few hundred parts at most: every part is a process.
  for block in $((size / 3 + 1)) $((size / 37 + 1)) $((size / 200 + 1)) -1 -7; do
    check "$input" "--pipepart --block $block" \
      parallel --will-cite --pipepart -a "$input" --block "$block" -k "$partial"
  done
  for parts in 1 2 13 64; do
    check "$input" "--part K/$parts" \
      parallel --will-cite -k "$partial" --part {}/"$parts" "$input" ::: $(seq "$parts")
  done
  # In the order the jobs end, and reversed: the merge orders the parts.
  check "$input" "--part K/16 unordered" \
    parallel --will-cite "$partial" --part {}/16 "$input" ::: $(seq 16)
  check "$input" "--part K/5 reversed" \
    sh -c 'for k in 5 4 3 2 1; do "$1" --part $k/5 "$2"; done' sh "$partial" "$input"
done
# Parts of a few bytes: a line or two each.
if ((share == 0)); then
  check "$work/tiny" "--pipepart --block 8" \
    parallel --will-cite --pipepart -a "$work/tiny" --block 8 -k "$partial"
  check "$work/tiny" "--part K/100" \
    parallel --will-cite "$partial" --part {}/100 "$work/tiny" ::: $(seq 100)
fi

if ((failures)); then
  echo "$failures pipelines differ from stddev"
  exit 1
fi
echo "every pipeline printed what stddev printed"
