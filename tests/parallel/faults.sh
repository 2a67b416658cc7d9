#!/usr/bin/env bash
# What runners do to parts that tell their place (--part K/N): xargs -P
# writes them into one pipe in the order the jobs end, a job fails, a part
# is run twice or comes from another file, line ends turn into CRLF. The
# merge gives stddev's outcome where every part came once, whatever the
# order, and otherwise refuses with status 1 and one line naming the part,
# with or without pipefail. Exits 77 (skipped) where GNU parallel is not
# installed (it shares inputs.py's Python with the other tests).
# Usage: faults.sh STDDEV STDDEV_PARTIAL STDDEV_MERGE
set -eu  # no pipefail: the merge must refuse a failed job without it
stddev=$(realpath "$1") partial=$(realpath "$2") merge=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/inputs.py" "$work"
input=$work/stop other=$work/fixed6

failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# The parts of input, K from 1 to N, run by xargs with N jobs at once, the
# K in the list given, into one pipe; no pipefail, as a user might have it.
parts_by_xargs() {
  local n=$1; shift
  printf '%s\n' "$@" | xargs -P "$n" -I{} "$partial" --part {}/"$n" "$input"
}

expect_as_stddev() {
  local label=$1
  "$stddev" <"$input" >"$work/want.out" 2>"$work/want.err" && echo 0 >"$work/want.status" ||
    echo $? >"$work/want.status"
  python3 "$here/compare.py" "$label" "$input" "$work/want.out" "$work/want.err" \
    "$work/want.status" "$work/got.out" "$work/got.err" "$work/got.status" || failures=$((failures + 1))
}

expect_refused() {
  local label=$1 message=$2
  [[ $(cat "$work/got.status") == 1 && ! -s $work/got.out &&
     $(cat "$work/got.err") == "stddev-merge: $message" ]] ||
    fail "$label: status $(cat "$work/got.status"), stdout '$(cat "$work/got.out")', stderr '$(cat "$work/got.err")'"
}

merged() {
  set +e
  "$merge" >"$work/got.out" 2>"$work/got.err"
  echo $? >"$work/got.status"
  set -e
}

# Lines written at once into one pipe arrive whole, and in any order the
# merge gives stddev's outcome (this input stops at a text: the order shows).
for run in $(seq 10); do
  parts_by_xargs 15 $(seq 15) | merged
  expect_as_stddev "xargs -P15, run $run"
done
parts_by_xargs 8 8 7 6 5 4 3 2 1 | merged
expect_as_stddev "xargs -P8, reversed"
parts_by_xargs 8 $(seq 8) | sed 's/$/\r/' | merged
expect_as_stddev "xargs -P8, CRLF line ends"

# A job that fails, first, in the middle or last: its part is missing.
for k in 1 4 8; do
  printf '%s\n' $(seq 8) |
    xargs -P 8 -I{} sh -c 'test "$1" -ne "$4" && exec "$2" --part "$1"/8 "$3"' sh {} "$partial" \
      "$input" "$k" | merged
  expect_refused "job $k/8 failed" "part $k/8: missing"
done
{ parts_by_xargs 8 $(seq 8); "$partial" --part 3/8 "$input"; } | merged
expect_refused "a part twice" "part 3/8: given twice"
{ parts_by_xargs 8 1 2 4 5 6 7 8; "$partial" --part 3/8 "$other"; } | merged
expect_refused "a part of another file" "part 3/8: of another input than the other parts"
{ parts_by_xargs 8 $(seq 8); printf '%s\n' 1 2 3 | xargs -P 3 -I{} "$partial" --part {}/3 "$other"; } |
  merged
expect_refused "a whole cut of another file" \
  "part 1/3: of another input; whole cuts of 2 inputs were given, of $(stat -c %s "$input") and $(stat -c %s "$other") bytes"
# GNU parallel without -k, and with a job that fails.
parallel --will-cite "$partial" --part {}/12 "$input" ::: $(seq 12) | merged
expect_as_stddev "parallel without -k"
parallel --will-cite 'test {} -ne 12 && exec '"$partial"' --part {}/12 '"$input" ::: $(seq 12) 2>/dev/null |
  merged
expect_refused "parallel, last job failed" "part 12/12: missing"

if ((failures)); then
  echo "$failures cases went wrong"
  exit 1
fi
echo "every runner's fault was refused, and every order merged as stddev reads"
