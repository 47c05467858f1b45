#!/usr/bin/env bash
# Times korvante against the hash joins an operator would script (awk and
# python), a bare hash join over mmap'ed files (the floor of the job) and cp
# of the directory file, on generated boards in copy and in-place mode.
# Besides the table of sizes it runs the boards of scale: a small board in a
# folder of many other files, a long chain, and a chain of many small files
# against one file of the same lines, and prints a verdict line for each
# goal (printed figures, never a test). Every board is first checked: the
# files of korvante, the python script and the floor must equal the awk
# script's byte for byte, or the board is not timed and the script ends
# with exit 1. The table and the verdicts go to standard output, progress
# to standard error.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

korvante=
floor=
sizes=1000,10000,32767,1000000
modes=copy,inplace
runs=7
big_runs=7
big_from=1000000
boards=table,many,chain,perfile
others=100000
nosync_lib=auto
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
  --boards LIST    which to run, of table,many,chain,perfile (default $boards)
  --others N       other files in the many-files folder (default $others)
  --nosync-lib P   LD_PRELOAD library that makes flushes no-ops (default:
                   libeatmydata.so of the package eatmydata, looked for in
                   /usr/lib; without it the flush-free runs flush and their
                   goals are not judged)
  --work DIR       folder for the boards (default: a new one in \${TMPDIR:-/tmp})
  --keep           keep the boards afterwards
  --quick          smoke run: --sizes 1000,10000 --runs 3 --big-runs 3
                   --others 5000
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
    --boards) boards=$2; shift ;;
    --others) others=$2; shift ;;
    --nosync-lib) nosync_lib=$2; shift ;;
    --quick) sizes=1000,10000; runs=3; big_runs=3; others=5000 ;;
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
if [ "$nosync_lib" = auto ]; then
    nosync_lib=
    for f in /usr/lib/*/libeatmydata.so /usr/lib*/libeatmydata.so \
        /usr/local/lib/libeatmydata.so; do
        if [ -e "$f" ]; then nosync_lib=$f; break; fi
    done
fi
if [ -n "$nosync_lib" ]; then
    nosync_lib=$(realpath "$nosync_lib")
else
    say "no libeatmydata.so (apt-get install eatmydata): the flush-free runs flush, their goals are not judged"
fi
has_board() { [[ ",$boards," == *",$1,"* ]]; }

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
# With $3 = 0 the tool runs with flushes disabled: the no-sync library
# preloaded, no extra process.
timed() {
    local tool=$1 dir=$2 pre= start end status=0
    [ "${3:-1}" = 0 ] && pre=$nosync_lib
    cd "$dir"
    start=$(now)
    case $tool in
    korvante) LD_PRELOAD=$pre "$korvante" KORVANTE.CFG >/dev/null 2>"$work/stderr" || status=$? ;;
    awk) LD_PRELOAD=$pre "$here/stamp.sh" KORVANTE.CFG >/dev/null 2>"$work/stderr" || status=$? ;;
    python) LD_PRELOAD=$pre python3 "$here/stamp.py" KORVANTE.CFG >/dev/null 2>"$work/stderr" || status=$? ;;
    floor) LD_PRELOAD=$pre "$floor" >/dev/null 2>"$work/stderr" || status=$? ;;
    cp) cp DIR1.DIR DIR1.CPY || status=$? ;;
    ls) ls -f . >/dev/null || status=$? ;;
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
        # KORVANTE.HST is korvante's own record of its runs.
        for f in $( (ls "$board/awk"; ls "$board/$tool") | grep -vx KORVANTE.HST | sort -u); do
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
has_board table || size_list=()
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

# The boards of scale. A contender is NAME:TOOL:BOARD:FLUSH:FOLDER: TOOL
# runs in BOARD/FOLDER, with FLUSH 0 under the no-sync library. Before each
# run FOLDER gets a fresh copy of BOARD/src, except the many-files folder,
# where only the board's own files are put back (copying 100,000 files for
# every run would time the copy's aftermath). After each run the board's
# files must equal the awk script's (BOARD/expect).
restore() {
    if [ "$2" = many ]; then
        # korvante's history of the last run would refuse the list again.
        rm -f "$1/many/KORVANTE.HST"
        cp -p "$1/src/"* "$1/many/"
        sync
    else
        fresh "$1/src" "$1/$2"
    fi
}

same_files() {
    local f
    for f in "$1"/*; do cmp -s "$f" "$2/${f##*/}" || return 1; done
}

# race KEY COUNT CONTENDER...: COUNT rounds, the contenders taking turns;
# the medians go to secs[KEY,NAME].
race() {
    local key=$1 count=$2 c name tool board flush folder
    shift 2
    for c in "$@"; do
        IFS=: read -r name tool board flush folder <<<"$c"
        : >"$board/$name.times"
    done
    for _ in $(seq "$count"); do
        for c in "$@"; do
            IFS=: read -r name tool board flush folder <<<"$c"
            restore "$board" "$folder"
            if ! timed "$tool" "$board/$folder" "$flush" >>"$board/$name.times"; then
                say "  $key: $name failed: $(head -c 300 "$work/stderr")"
                failed=1
            elif [ "$tool" != ls ] && ! same_files "$board/expect" "$board/$folder"; then
                say "  $key: $name left files other than the awk script's"
                failed=1
            fi
        done
    done
    for c in "$@"; do
        IFS=: read -r name tool board flush folder <<<"$c"
        secs[$key,$name]=$(median <"$board/$name.times")
    done
}

# scale_board BOARD LABEL OPTION...: an in-place board in the board's own
# format, checked like the table's; the awk script's files kept as expect.
scale_board() {
    local board=$1 label=$2
    shift 2
    mkdir -p "$board"
    python3 "$here/make_board.py" --mode inplace --fms-header --match "$match" \
        --seed "$seed" "$@" --out "$board/src"
    if check "$board" "$label"; then
        say "  $label: korvante = python = floor = awk"
        mv "$board/awk" "$board/expect"
        rm -rf "$board/korvante" "$board/python" "$board/floor"
        return 0
    fi
    failed=1
    return 1
}

nosync_note="flushes disabled"
[ -n "$nosync_lib" ] || nosync_note="flushes NOT disabled (no libeatmydata.so)"
scale_lines=()
verdicts=()
# verdict TEXT VALUE OP GOAL [judged]: a line with PASS or FAIL.
verdict() {
    local line
    line=$(awk -v t="$1" -v v="$2" -v op="$3" -v g="$4" -v j="${5:-1}" 'BEGIN {
        pass = op == "<=" ? v <= g : op == "<" ? v < g : v >= g
        printf "%s: %s", t, j != 1 ? "not judged" : pass ? "PASS" : "FAIL" }')
    verdicts+=("$line")
}

if has_board many; then
    board=$work/many
    say "many-files board: 200 lines, and the same among $others other files"
    if scale_board "$board" "many-files board" --lines 200 --pairs 200; then
        python3 "$here/make_board.py" --mode inplace --fms-header --match "$match" \
            --seed "$seed" --lines 200 --pairs 200 --others "$others" --out "$board/many"
        same_files "$board/src" "$board/many" || { say "  the many-files folder's board differs"; failed=1; }
        say "timing the many-files board ($runs runs each)"
        race many "$runs" empty:korvante:"$board":1:run many:korvante:"$board":1:many \
            list:ls:"$board":1:many awk-empty:awk:"$board":1:run awk-many:awk:"$board":1:many
        left=$(ls -f "$board/many" | wc -l)
        if [ "$left" != $((others + 5)) ]; then
            say "  the many-files folder holds $((left - 2)) files after the runs, not $((others + 3))"
            failed=1
        fi
        scale_lines+=("$(awk -v e="${secs[many,empty]}" -v m="${secs[many,many]}" \
            -v l="${secs[many,list]}" -v ae="${secs[many,awk-empty]}" -v am="${secs[many,awk-many]}" \
            -v o="$others" 'BEGIN {
            printf "Many files, a 200-line board in place: korvante %.4f s in a folder of its own, %.4f s among %d other files (%+.4f s); one listing of that folder (ls -f) %.4f s; awk %.4f s and %.4f s.", e, m, o, m - e, l, ae, am }')")
        verdict "$(awk -v e="${secs[many,empty]}" -v m="${secs[many,many]}" -v l="${secs[many,list]}" -v o="$others" 'BEGIN {
            printf "Goal many files: %.4f s among %d files <= %.4f s alone + 1.5 x %.4f s listing = %.4f s", m, o, e, l, e + 1.5 * l }')" \
            "${secs[many,many]}" "<=" "$(awk -v e="${secs[many,empty]}" -v l="${secs[many,list]}" 'BEGIN { print e + 1.5 * l }')"
    fi
fi

if has_board chain; then
    board=$work/chain
    say "chain board: 30 files of 1000 lines, 5000 pairs"
    if scale_board "$board" "chain board" --lines 1000 --chain 30 --pairs 5000; then
        say "timing the chain board ($runs runs each, with flushes and without)"
        race chain "$runs" k0:korvante:"$board":0:run a0:awk:"$board":0:run \
            p0:python:"$board":0:run f0:floor:"$board":0:run k1:korvante:"$board":1:run \
            a1:awk:"$board":1:run p1:python:"$board":1:run f1:floor:"$board":1:run
        scale_lines+=("$(awk -v k="${secs[chain,k0]}" -v a="${secs[chain,a0]}" -v p="${secs[chain,p0]}" \
            -v f="${secs[chain,f0]}" -v k1="${secs[chain,k1]}" -v a1="${secs[chain,a1]}" \
            -v p1="${secs[chain,p1]}" -v f1="${secs[chain,f1]}" -v note="$nosync_note" 'BEGIN {
            printf "Chain of 30 files of 1000 lines, 5000 pairs, %s: korvante %.4f s, awk %.4f s, python %.4f s, floor %.4f s; with flushes: korvante %.4f s, awk %.4f s, python %.4f s, floor %.4f s.", note, k, a, p, f, k1, a1, p1, f1 }')")
        best=$(awk -v a="${secs[chain,a0]}" -v p="${secs[chain,p0]}" 'BEGIN { print a < p ? a : p }')
        verdict "$(awk -v k="${secs[chain,k0]}" -v a="${secs[chain,a0]}" -v p="${secs[chain,p0]}" 'BEGIN {
            b = a < p ? a : p
            printf "Goal chain: best peer (%s, %.4f s) / korvante %.4f s = %.2fx, goal >= 4x", a < p ? "awk" : "python", b, k, b / k }')" \
            "$(awk -v b="$best" -v k="${secs[chain,k0]}" 'BEGIN { print b / k }')" ">=" 4 \
            "$([ -n "$nosync_lib" ] && echo 1 || echo 0)"
    fi
fi

if has_board perfile; then
    say "per-file boards: 300 files of 10 lines, one file of 3000 lines"
    many_files=$work/perfile-chain
    one_file=$work/perfile-single
    if scale_board "$many_files" "300-file chain" --lines 10 --chain 300 --pairs 3000 &&
        scale_board "$one_file" "3000-line file" --lines 3000 --pairs 3000; then
        say "timing the per-file boards ($runs runs each, with flushes and without)"
        race perfile "$runs" c0:korvante:"$many_files":0:run s0:korvante:"$one_file":0:run \
            c1:korvante:"$many_files":1:run s1:korvante:"$one_file":1:run \
            fc0:floor:"$many_files":0:run fs0:floor:"$one_file":0:run
        scale_lines+=("$(awk -v c="${secs[perfile,c0]}" -v s="${secs[perfile,s0]}" \
            -v c1="${secs[perfile,c1]}" -v s1="${secs[perfile,s1]}" -v fc="${secs[perfile,fc0]}" \
            -v fs="${secs[perfile,fs0]}" -v note="$nosync_note" 'BEGIN {
            printf "Per file, 300 files of 10 lines against one file of 3000 lines, %s: korvante %.4f s against %.4f s, %.3f ms a file (floor %.4f s against %.4f s, %.3f ms a file); the flushes: korvante %.4f s and %.4f s with them, %.3f ms a file.", note, c, s, (c - s) / 300 * 1000, fc, fs, (fc - fs) / 300 * 1000, c1, s1, (c1 - c) / 300 * 1000 }')")
        overhead=$(awk -v c="${secs[perfile,c0]}" -v s="${secs[perfile,s0]}" 'BEGIN { print (c - s) / 300 * 1000 }')
        verdict "$(awk -v o="$overhead" 'BEGIN { printf "Goal per-file overhead: %.3f ms a file, goal < 0.5 ms", o }')" \
            "$overhead" "<" 0.5 "$([ -n "$nosync_lib" ] && echo 1 || echo 0)"
    fi
fi

terminal_line=
if [ "$terminal" = 1 ] && [ "${#size_list[@]}" -gt 0 ]; then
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
if [ "${#size_list[@]}" -gt 0 ]; then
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

# The goals of the table: the floor and the peers at 1,000,000 lines, the
# peers at 32,767 and the growth between the two.
for mode in "${mode_list[@]}"; do
    [ "${ok[$mode,1000000]:-0}" = 1 ] && [ "${ok[$mode,32767]:-0}" = 1 ] || {
        verdicts+=("Goals of $mode at 32767 and 1000000 lines: not judged (run --sizes with both)")
        continue
    }
    for n in 1000000 32767; do
        best=$(awk -v a="${secs[$mode,$n,awk]}" -v p="${secs[$mode,$n,python]}" 'BEGIN { print a < p ? a : p }')
        ratio=$(awk -v b="$best" -v k="${secs[$mode,$n,korvante]}" 'BEGIN { print b / k }')
        goal=6
        [ "$n" = 32767 ] && goal=3
        verdict "$(awk -v m="$mode" -v n="$n" -v b="$best" -v k="${secs[$mode,$n,korvante]}" -v g="$goal" 'BEGIN {
            printf "Goal peers, %s %d: best peer %.4f s / korvante %.4f s = %.2fx, goal >= %dx", m, n, b, k, b / k, g }')" \
            "$ratio" ">=" "$goal"
    done
    k=${secs[$mode,1000000,korvante]}
    f=${secs[$mode,1000000,floor]}
    verdict "$(awk -v m="$mode" -v k="$k" -v f="$f" 'BEGIN {
        printf "Goal floor, %s 1000000: korvante %.4f s / floor %.4f s = %.2f, goal <= 1.3", m, k, f, k / f }')" \
        "$(awk -v k="$k" -v f="$f" 'BEGIN { print k / f }')" "<=" 1.3
    small=${secs[$mode,32767,korvante]}
    verdict "$(awk -v m="$mode" -v a="$small" -v b="$k" 'BEGIN {
        printf "Goal growth, %s: %.4f s at 1000000 / %.4f s at 32767 = %.1f, goal <= 40", m, b, a, b / a }')" \
        "$(awk -v a="$small" -v b="$k" 'BEGIN { print b / a }')" "<=" 40
done
fi
if [ "${#scale_lines[@]}" -gt 0 ]; then
    echo
    printf '%s\n' "${scale_lines[@]}"
fi
if [ "${#verdicts[@]}" -gt 0 ]; then
    echo
    printf 'Verdicts (median wall times of %s interleaved runs on a machine shared with other work%s):\n' \
        "$runs" "$([ "$(uname -m)" = x86_64 ] || echo '; printed, not judged: the goals are judged on amd64')"
    printf -- '- %s\n' "${verdicts[@]}"
fi
if [ "$failed" = 1 ]; then
    say "a check or a run failed (see above)"
    exit 1
fi
