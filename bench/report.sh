#!/usr/bin/env bash
# What --report and --summary cost: on one generated in-place board (300,000
# lines and pairs by default) the median wall time and the peak RSS of a
# plain run, of --report, of --summary and of --dry-run, each against the
# plain run, with the goal of a report within 1.5 times the plain run's
# time and within its memory plus 4 MiB. Figures only: it fails on nothing
# but a run that fails. The table goes to standard output, progress to
# standard error.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

korvante=$root/build/default/src/run/korvante
lines=300000
runs=5
seed=1

usage() {
    cat <<EOF
usage: bench/report.sh [options]
  --korvante PATH  binary to measure (default build/default/src/run/korvante)
  --lines N        lines of the directory = pairs of the list (default $lines)
  --runs N         timed runs per variant (default $runs)
  --seed N         generator seed (default $seed)
EOF
}

while [ $# -gt 0 ]; do
    case $1 in
    --korvante) korvante=$2; shift ;;
    --lines) lines=$2; shift ;;
    --runs) runs=$2; shift ;;
    --seed) seed=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
    shift
done

export LC_ALL=C
say() { printf '%s\n' "$*" >&2; }
[ -x "$korvante" ] || { say "no korvante binary at $korvante (build the default preset)"; exit 2; }
korvante=$(realpath "$korvante")

work=$(mktemp -d "${TMPDIR:-/tmp}/korvante-report.XXXXXX")
trap 'rm -rf "$work"' EXIT

say "making a board of $lines lines"
python3 "$here/make_board.py" --lines "$lines" --pairs "$lines" --seed "$seed" \
    --mode inplace --out "$work/board"

# A fresh copy of the board for each run, flushed so no earlier write is
# paid for by the run being timed.
fresh() {
    rm -rf "$work/run"
    cp -a "$work/board" "$work/run"
    sync
}

# One run with the options "$@": prints "seconds KiB"; the report goes to a
# file, as a nightly log would take it.
one() {
    local start end
    fresh
    cd "$work/run"
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "$korvante" "$@" KORVANTE.CFG \
        >"$work/out" 2>"$work/err" || {
        say "korvante $* failed:"; cat "$work/err" >&2; exit 1; }
    end=$EPOCHREALTIME
    cd "$work"
    awk -v s="$start" -v e="$end" -v k="$(tail -n 1 "$work/rss")" \
        'BEGIN { printf "%.6f %d\n", e - s, k }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A seconds kib outbytes
variants=(plain --report --summary --dry-run)
for variant in "${variants[@]}"; do
    say "timing $variant"
    options=()
    [ "$variant" = plain ] || options=("$variant")
    times=()
    peaks=()
    for _ in $(seq "$runs"); do
        read -r t k < <(one "${options[@]}")
        times+=("$t")
        peaks+=("$k")
    done
    seconds[$variant]=$(printf '%s\n' "${times[@]}" | median)
    kib[$variant]=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -n 1)
    outbytes[$variant]=$(wc -c <"$work/out")
done

printf 'korvante --report on %s lines and pairs (in place, seed %s), %s; median of %s runs, highest peak RSS\n\n' \
    "$lines" "$seed" "$(uname -m)" "$runs"
printf '| run | seconds | x plain | peak RSS KiB | + KiB over plain | stdout bytes |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for variant in "${variants[@]}"; do
    awk -v v="$variant" -v s="${seconds[$variant]}" -v p="${seconds[plain]}" \
        -v k="${kib[$variant]}" -v kp="${kib[plain]}" -v b="${outbytes[$variant]}" \
        'BEGIN { printf "| %s | %.3f | %.2f | %d | %+d | %d |\n", v, s, s / p, k, k - kp, b }'
done
printf '\ngoal for --report: time within 1.5 x plain, peak RSS within plain + 4096 KiB: '
awk -v s="${seconds[--report]}" -v p="${seconds[plain]}" \
    -v k="${kib[--report]}" -v kp="${kib[plain]}" \
    'BEGIN { printf "%s (%.2f x, %+d KiB)\n", (s <= 1.5 * p && k <= kp + 4096) ? "met" : "not met", s / p, k - kp }'
