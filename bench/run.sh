#!/usr/bin/env bash
# Times korvante against the hash joins an operator would script (awk and
# python), a bare hash join over mmap'ed files (the floor of the job) and cp
# of the directory file, on generated boards in copy and in-place mode.
# Every board is first checked: the files of korvante, the python script and
# the floor must equal the awk script's byte for byte, or the board is not
# timed and the script ends with exit 1. The table goes to standard output,
# progress to standard error.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

korvante=
floor=
sizes=1000,10000,32767,1000000
modes=copy,inplace
runs=5
big_runs=3
big_from=1000000
match=0.8
seed=1
terminal=1
keep=0
work=

usage() {
    cat <<EOF
usage: bench/run.sh [options]
  --korvante PATH  binary to measure (default build/default/src/run/korvante,
                   built with the default preset when missing)
  --floor PATH     the floor program (default build/default/floor_join, built
                   the same way)
  --sizes LIST     lines of the directory = pairs of the list, comma-separated
                   (default $sizes)
  --modes LIST     copy,inplace or one of them (default $modes)
  --runs N         timed runs per tool and board (default $runs)
  --big-runs N     timed runs from $big_from lines on (default $big_runs)
  --match SHARE    share of list names found on the board (default $match)
  --seed N         generator seed (default $seed)
  --no-terminal    skip the run on a tmux terminal
  --work DIR       folder for the boards (default: a new one in \${TMPDIR:-/tmp})
  --keep           keep the boards afterwards
  --quick          smoke run: --sizes 1000,10000 --runs 3
EOF
}

while [ $# -gt 0 ]; do
    case $1 in
    --korvante) korvante=$2; shift ;;
    --floor) floor=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --modes) modes=$2; shift ;;
    --runs) runs=$2; shift ;;
    --big-runs) big_runs=$2; shift ;;
    --match) match=$2; shift ;;
    --seed) seed=$2; shift ;;
    --no-terminal) terminal=0 ;;
    --work) work=$2; shift ;;
    --keep) keep=1 ;;
    --quick) sizes=1000,10000; runs=3 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
    shift
done

export LC_ALL=C
say() { printf '%s\n' "$*" >&2; }

if [ -z "$korvante" ]; then
    korvante=$root/build/default/src/run/korvante
    if [ ! -x "$korvante" ]; then
        say "building korvante (default preset)"
        (cd "$root" && cmake --preset default >/dev/null &&
            cmake --build --preset default --target korvante >/dev/null)
    fi
fi
[ -x "$korvante" ] || { say "no korvante binary at $korvante"; exit 2; }
korvante=$(realpath "$korvante")
if [ -z "$floor" ]; then
    floor=$root/build/default/floor_join
    if [ ! -x "$floor" ]; then
        say "building floor_join (default preset)"
        (cd "$root" && cmake --preset default >/dev/null &&
            cmake --build --preset default --target floor_join >/dev/null)
    fi
fi
[ -x "$floor" ] || { say "no floor binary at $floor"; exit 2; }
floor=$(realpath "$floor")
tools="korvante awk python floor cp"

if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvante-bench.XXXXXX")
else
    mkdir -p "$work"
    work=$(realpath "$work")
fi
socket=korvante-bench-$$
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    [ "$keep" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

IFS=, read -r -a size_list <<<"$sizes"
IFS=, read -r -a mode_list <<<"$modes"

# A fresh copy of a board, flushed so that no earlier write is paid for by
# the run being timed.
fresh() {
    rm -rf "$2"
    cp -a "$1" "$2"
    sync
}

now() { printf '%s' "$EPOCHREALTIME"; }

# One timed run of a tool in folder $2: prints seconds; the exit status is
# the tool's.
timed() {
    local tool=$1 dir=$2 start end status=0
    cd "$dir"
    start=$(now)
    case $tool in
    korvante) "$korvante" KORVANTE.CFG >/dev/null 2>"$work/stderr" || status=$? ;;
    awk) "$here/stamp.sh" KORVANTE.CFG >/dev/null 2>"$work/stderr" || status=$? ;;
    python) python3 "$here/stamp.py" KORVANTE.CFG >/dev/null 2>"$work/stderr" || status=$? ;;
    floor) "$floor" >/dev/null 2>"$work/stderr" || status=$? ;;
    cp) cp DIR1.DIR DIR1.CPY || status=$? ;;
    esac
    end=$(now)
    cd "$work"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
    return "$status"
}

# Peak resident memory of one run, in KiB.
peak() {
    local tool=$1 dir=$2 status=0
    cd "$dir"
    case $tool in
    korvante) /usr/bin/time -f %M -o "$work/rss" "$korvante" KORVANTE.CFG \
        >/dev/null 2>"$work/stderr" || status=$? ;;
    awk) /usr/bin/time -f %M -o "$work/rss" "$here/stamp.sh" KORVANTE.CFG \
        >/dev/null 2>"$work/stderr" || status=$? ;;
    python) /usr/bin/time -f %M -o "$work/rss" python3 "$here/stamp.py" KORVANTE.CFG \
        >/dev/null 2>"$work/stderr" || status=$? ;;
    floor) /usr/bin/time -f %M -o "$work/rss" "$floor" \
        >/dev/null 2>"$work/stderr" || status=$? ;;
    cp) /usr/bin/time -f %M -o "$work/rss" cp DIR1.DIR DIR1.CPY || status=$? ;;
    esac
    cd "$work"
    tail -n 1 "$work/rss"
    return "$status"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Shows where two files differ, line by line (expected = the awk script's).
show_diff() {
    python3 - "$1" "$2" <<'EOF'
import os, sys
want = open(sys.argv[1], "rb").read().split(b"\r\n")
got = open(sys.argv[2], "rb").read().split(b"\r\n")
shown = 0
for i in range(max(len(want), len(got))):
    w = want[i] if i < len(want) else None
    g = got[i] if i < len(got) else None
    if w != g:
        print("    line %d\n      awk      %r\n      korvante %r" % (i + 1, w, g))
        shown += 1
        if shown == 3:
            break
print("    (files of %d and %d bytes)" % tuple(os.path.getsize(p) for p in sys.argv[1:3]))
EOF
}

# Runs the awk script, korvante, the python script and the floor on copies of
# board $1 and compares every file they leave and their exit statuses with
# the awk script's.
check() {
    local board=$1 label=$2 tool status same=1 f
    for tool in awk korvante python floor; do
        fresh "$board/src" "$board/$tool"
        status=0
        (cd "$board/$tool" && case $tool in
            awk) "$here/stamp.sh" KORVANTE.CFG ;;
            korvante) "$korvante" KORVANTE.CFG ;;
            python) python3 "$here/stamp.py" KORVANTE.CFG ;;
            floor) "$floor" ;;
            esac >/dev/null 2>"$board/$tool.err") || status=$?
        if [ "$status" != 0 ]; then
            say "  $label: $tool ended with exit status $status ($(head -c 300 "$board/$tool.err"))"
            same=0
        fi
        [ "$tool" = awk ] && continue
        for f in $( (ls "$board/awk"; ls "$board/$tool") | sort -u); do
            if [ ! -e "$board/awk/$f" ] || [ ! -e "$board/$tool/$f" ]; then
                say "  $label: $f is left by only one of awk and $tool"
                same=0
            elif ! cmp -s "$board/awk/$f" "$board/$tool/$f"; then
                say "  $label: $f of $tool differs"
                show_diff "$board/awk/$f" "$board/$tool/$f" >&2
                same=0
            fi
        done
    done
    [ "$same" = 1 ]
}

declare -A secs kib list_mb ok
failed=0

say "boards and checks in $work"
for mode in "${mode_list[@]}"; do
    for n in "${size_list[@]}"; do
        board=$work/$mode-$n
        mkdir -p "$board"
        python3 "$here/make_board.py" --lines "$n" --pairs "$n" --match "$match" \
            --mode "$mode" --seed "$seed" --out "$board/src"
        list_mb[$mode,$n]=$(stat -c %s "$board/src/DLLIST.TXT" |
            awk '{ printf "%.2f", $1 / 1048576 }')
        if check "$board" "$mode $n"; then
            ok[$mode,$n]=1
            say "  $mode $n: korvante = python = floor = awk"
        else
            ok[$mode,$n]=0
            failed=1
        fi
        rm -rf "$board/awk" "$board/korvante" "$board/python" "$board/floor"
    done
done

for mode in "${mode_list[@]}"; do
    for n in "${size_list[@]}"; do
        [ "${ok[$mode,$n]}" = 1 ] || continue
        board=$work/$mode-$n
        count=$runs
        [ "$n" -ge "$big_from" ] && count=$big_runs
        say "timing $mode $n ($count runs each)"
        for tool in $tools; do : >"$board/$tool.times"; done
        # The tools take turns, so a slow spell of the machine hits them all.
        for _ in $(seq "$count"); do
            for tool in $tools; do
                fresh "$board/src" "$board/run"
                if ! timed "$tool" "$board/run" >>"$board/$tool.times"; then
                    say "  $tool failed on $mode $n: $(head -c 300 "$work/stderr")"
                    failed=1
                fi
            done
        done
        for tool in $tools; do
            secs[$mode,$n,$tool]=$(median <"$board/$tool.times")
            fresh "$board/src" "$board/run"
            kib[$mode,$n,$tool]=$(peak "$tool" "$board/run") || {
                say "  $tool failed on $mode $n: $(head -c 300 "$work/stderr")"
                failed=1
            }
        done
    done
done

terminal_line=
if [ "$terminal" = 1 ]; then
    n=${size_list[-1]}
    board=$work/inplace-$n
    if [[ " ${mode_list[*]} " == *" inplace "* ]] && [ "${ok[inplace,$n]}" = 1 ]; then
        count=$runs
        [ "$n" -ge "$big_from" ] && count=$big_runs
        say "timing inplace $n on an 80x25 tmux terminal ($count runs)"
        # The stamped file to expect: the awk script's.
        fresh "$board/src" "$board/expect"
        (cd "$board/expect" && "$here/stamp.sh" KORVANTE.CFG >/dev/null)
        : >"$board/tty.times"
        # The pane times korvante itself, so tmux's start and end are not counted.
        printf '%s\n' 's=$EPOCHREALTIME' '"$1" KORVANTE.CFG' 'r=$?' \
            'e=$EPOCHREALTIME' 'echo "$r $s $e" >"$2"' >"$work/tty-run.sh"
        for _ in $(seq "$count"); do
            fresh "$board/src" "$board/run"
            rm -f "$board/tty.result"
            tmux -L "$socket" -f /dev/null start-server \; \
                set-option -g remain-on-exit on \; \
                new-session -d -x 80 -y 25 -s bench -c "$board/run" \
                bash "$work/tty-run.sh" "$korvante" "$board/tty.result"
            while [ "$(tmux -L "$socket" display-message -p -t bench '#{pane_dead}')" != 1 ]; do
                sleep 0.1
            done
            tmux -L "$socket" kill-server
            read -r status start end <"$board/tty.result"
            if [ "$status" != 0 ] || ! cmp -s "$board/run/DIR1.DIR" "$board/expect/DIR1.DIR"; then
                say "  on the terminal: exit $status, or DIR1.DIR not as the awk script's"
                failed=1
            fi
            awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }' >>"$board/tty.times"
        done
        tty=$(median <"$board/tty.times")
        red=${secs[inplace,$n,korvante]}
        terminal_line=$(awk -v t="$tty" -v r="$red" -v n="$n" 'BEGIN {
            printf "In place, %d lines, on an 80x25 tmux terminal: %.3f s against %.3f s redirected (%+.1f%%).", n, t, r, (t / r - 1) * 100 }')
    fi
fi

# The table.
printf 'korvante benchmark, %s, %s, nproc %s; median wall time of %s runs (%s from %s lines), peak RSS of one run; N = M, match share %s, seed %s.\n\n' \
    "$(date -u +%Y-%m-%d)" "$(uname -srm)" "$(nproc)" "$runs" "$big_runs" "$big_from" "$match" "$seed"
printf '| mode | lines | korvante s | awk s | python s | floor s | cp s | best peer/korvante | korvante/floor | korvante MiB | awk MiB | python MiB | floor MiB | cp MiB | list MiB |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for mode in "${mode_list[@]}"; do
    for n in "${size_list[@]}"; do
        if [ "${ok[$mode,$n]}" != 1 ]; then
            printf '| %s | %s | outputs differ: not timed | | | | | | | | | | | | %s |\n' "$mode" "$n" "${list_mb[$mode,$n]}"
            continue
        fi
        awk -v mode="$mode" -v n="$n" -v k="${secs[$mode,$n,korvante]}" \
            -v a="${secs[$mode,$n,awk]}" -v p="${secs[$mode,$n,python]}" \
            -v f="${secs[$mode,$n,floor]}" -v c="${secs[$mode,$n,cp]}" \
            -v km="${kib[$mode,$n,korvante]}" -v am="${kib[$mode,$n,awk]}" \
            -v pm="${kib[$mode,$n,python]}" -v fm="${kib[$mode,$n,floor]}" \
            -v cm="${kib[$mode,$n,cp]}" -v l="${list_mb[$mode,$n]}" 'BEGIN {
            best = a < p ? a : p
            printf "| %s | %d | %.4f | %.4f | %.4f | %.4f | %.4f | %.1f | %.2f | %.1f | %.1f | %.1f | %.1f | %.1f | %s |\n",
                mode, n, k, a, p, f, c, best / k, k / f, km / 1024, am / 1024, pm / 1024, fm / 1024, cm / 1024, l }'
    done
done
echo
from=${size_list[0]}
for n in "${size_list[@]}"; do [ "$n" = 32767 ] && from=32767; done
to=${size_list[-1]}
if [ "$from" != "$to" ]; then
    for mode in "${mode_list[@]}"; do
        [ "${ok[$mode,$from]}" = 1 ] && [ "${ok[$mode,$to]}" = 1 ] || continue
        awk -v mode="$mode" -v f="$from" -v t="$to" -v a="${secs[$mode,$from,korvante]}" \
            -v b="${secs[$mode,$to,korvante]}" 'BEGIN {
            printf "Growth, %s: %d to %d lines (%.1f times the data) took %.1f times the time.\n",
                mode, f, t, t / f, b / a }'
    done
fi
for mode in "${mode_list[@]}"; do
    [ "${ok[$mode,$to]}" = 1 ] || continue
    awk -v mode="$mode" -v km="${kib[$mode,$to,korvante]}" -v l="${list_mb[$mode,$to]}" 'BEGIN {
        printf "Memory, %s, largest board: %.1f MiB against 4 MiB + 2 x %.2f MiB = %.1f MiB.\n",
            mode, km / 1024, l, 4 + 2 * l }'
done
[ -z "$terminal_line" ] || printf '%s\n' "$terminal_line"
if [ "$failed" = 1 ]; then
    say "a check or a run failed (see above)"
    exit 1
fi
