#!/usr/bin/env bash
# usage: compare_runs.sh REFERENCE_KORVANTE OTHER_KORVANTE EXAMPLES
# Runs two builds of korvante (the Linux one as the reference, the other
# under its emulator) on scratch copies of the sample boards and of a table
# of edge cases and options, and requires the same exit status, standard output,
# standard error and files from both, byte for byte.
set -euo pipefail
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
reference=$(absolute "$1")
other=$(absolute "$2")
examples=$(absolute "$3")
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT

crlf() { printf '%s\r\n' "$@"; }
# An in-place line at width 46: name, size, date, description, count, tail.
line() { printf '%-13s%9s%11s %-45s%5s%3s\r\n' "$1" 1000 01-01-94 "${3:-Some program}" "${2:-00000}" '  1'; }
copy_line() { printf '%-13s%9s%11s %-45s%1s\r\n' "$1" 1000 01-01-94 "Some program" ''; }
header() { printf ' %-86s\r\n' "$1"; }

# Each case fills the current folder.
case_board() { cp "$examples/board"/* .; }
case_copy() { cp "$examples/copy"/* .; }
case_usage() { :; }
case_config_missing() { :; }  # run with NIGHTLY.CFG, see below
case_list_missing() { crlf DIR1.DIR 46 NOLIST.TXT OUT.DIR > KORVANTE.CFG; line A.ZIP > DIR1.DIR; }
case_odd_items() {
  crlf DIR1.DIR 46 DLLIST.TXT OUT.DIR > KORVANTE.CFG
  line A.ZIP > DIR1.DIR
  crlf A.ZIP,3 B.ZIP > DLLIST.TXT
}
case_overflow() {
  crlf DIR1.DIR 46 DLLIST.TXT OUT.DIR > KORVANTE.CFG
  { line A.ZIP 99998; line B.ZIP 00001; } > DIR1.DIR
  crlf A.ZIP,2 B.ZIP,5 > DLLIST.TXT
}
case_letter_case() {
  crlf 'BBS\DIR1.DIR' 46 'bbs/DlList.Txt' OUT.DIR > KORVANTE.CFG
  mkdir bbs
  { header 'FILES CH(dir2.dir)'; line A.ZIP 00001; line b.zip; } > bbs/dir1.dir
  line A.ZIP > DIR2.DIR
  crlf A.ZIP,4 b.zip,2 B.ZIP,9 > bbs/dllist.txt
}
case_chain_back() {
  crlf DIR1.DIR 46 DLLIST.TXT OUT.DIR > KORVANTE.CFG
  { header 'ONE CH(DIR2.DIR)'; line A.ZIP; } > DIR1.DIR
  { header 'TWO CH(DIR1.DIR)'; line A.ZIP 00010; } > DIR2.DIR
  crlf A.ZIP,7 > DLLIST.TXT
}
case_lf_config() { printf 'DIR1.DIR\n46\nNONE\nOUT.DIR\n' > KORVANTE.CFG; line A.ZIP > DIR1.DIR; }
case_read_only() {
  crlf DIR1.DIR 46 DLLIST.TXT OUT.DIR > KORVANTE.CFG
  line A.ZIP > DIR1.DIR
  crlf A.ZIP,1 > DLLIST.TXT
  chmod a-w DIR1.DIR
}
case_output_is_input() {
  crlf FILES.DIR 46 DLLIST.TXT files.dir > KORVANTE.CFG
  copy_line A.ZIP > FILES.DIR
  crlf A.ZIP,1 > DLLIST.TXT
}
case_shared_base_name() {
  crlf FILES.DIR 46 FILES.TXT OUT.DIR > KORVANTE.CFG
  line A.ZIP > FILES.DIR
  crlf A.ZIP,1 > FILES.TXT
}
case_ragged_tail() {
  crlf DIR1.DIR 46 DLLIST.TXT OUT.DIR > KORVANTE.CFG
  { line A.ZIP; line 'B.ZIP'; printf '\x1aXY'; } > DIR1.DIR
  { crlf '"A.ZIP",2' ' B.ZIP , 3'; printf '\x1a'; crlf C.ZIP,1; } > DLLIST.TXT
}
case_missing_chain_file() {
  crlf DIR1.DIR 46 NONE OUT.DIR > KORVANTE.CFG
  { header 'ONE CH(SUB\DIR9.DIR)'; line A.ZIP; } > DIR1.DIR
}
case_copy_new_output() {
  crlf FILES.DIR 46 DLLIST.TXT OUT.NEW > KORVANTE.CFG
  { header ' AREA ONE'; copy_line A.ZIP; copy_line '\COMMENT'; copy_line B.ZIP; } > FILES.DIR
  printf 'stale output that is longer than the new one will be\r\n%.0s' 1 2 3 > OUT.NEW
  crlf A.ZIP,12 > DLLIST.TXT
}

case_help() { :; }
case_drive() {
  crlf 'C:\BBS\DIR1.DIR' 46 'C:\BBS\DLLIST.TXT' OUT.DIR > KORVANTE.CFG
  mkdir -p drive_c/BBS
  { header 'ONE CH(C:\BBS\DIR2.DIR)'; line A.ZIP 00003; } > drive_c/BBS/DIR1.DIR
  line B.ZIP > drive_c/BBS/DIR2.DIR
  crlf A.ZIP,1 B.ZIP,2 > drive_c/BBS/DLLIST.TXT
}
case_report() { cp "$examples/board"/* .; }
# A chain at width 40 half moved to counts: DIR1.DIR converted, DIR2.DIR left.
case_convert() {
  crlf DIR1.DIR 40 DLLIST.TXT UNUSED.NEW > KORVANTE.CFG
  { printf '%-76s\r\n' '\FMS TOP CH(DIR2.DIR)'
    printf '%-13s%9s%11s %-39s%-3s\r\n' A.ZIP 1000 01-01-94 'Some program' 1
  } > DIR1.DIR
  { printf '%-81s\r\n' '\FMS TOP'
    printf '%-13s%9s%11s %-39s%5s%-3s\r\n' B.ZIP 1000 01-01-94 'Some program' 00004 1
  } > DIR2.DIR
  crlf A.ZIP,3 B.ZIP,2 > DLLIST.TXT
}
case_dry_run() { cp "$examples/board"/* .; }

cases=(board copy usage config_missing list_missing odd_items overflow
       letter_case chain_back lf_config read_only output_is_input
       shared_base_name ragged_tail missing_chain_file copy_new_output
       help drive report dry_run convert)

failed=0
for name in "${cases[@]}"; do
  for side in reference other; do
    mkdir -p "$scratch/$side/$name"
    (cd "$scratch/$side/$name" && "case_$name")
    case $name in
      config_missing) args=(NIGHTLY.CFG) ;;
      help) args=(--help) ;;
      # A drive mapped to a folder, as for a DOS emulator's drive.
      drive) args=(--drive C=drive_c) ;;
      report) args=(--report) ;;
      dry_run) args=(--dry-run --report) ;;
      convert) args=(--convert --report) ;;
      *) args=() ;;
    esac
    run=$reference
    [ "$side" = other ] && run=$other
    status=0
    (cd "$scratch/$side/$name" &&
       "$run" "${args[@]}" >../"$name.out" 2>../"$name.err") || status=$?
    echo "$status" >"$scratch/$side/$name.status"
  done
  # A history line's run time and list time are the moment's; its digest
  # and the rest must agree.
  find "$scratch/reference/$name" "$scratch/other/$name" -name KORVANTE.HST \
       -exec sed -i -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} /(time) /; s/ mtime=[^ ]+ / mtime=(time) /' {} +
  # A start-up failure names the host path it looked at: the case's folder
  # is "@" on both sides, and the Windows separators after it are "/".
  windows_folder="Z:${scratch//\//\\}\\other\\$name"
  sed "s|$scratch/reference/$name|@|g" "$scratch/reference/$name.err" \
    >"$scratch/reference/$name.err.plain"
  sed -e "s|${windows_folder//\\/\\\\}|@|g" -e '/@/s|\\|/|g' \
    "$scratch/other/$name.err" >"$scratch/other/$name.err.plain"
  if diff -r "$scratch/reference/$name" "$scratch/other/$name" >/dev/null &&
     cmp -s "$scratch/reference/$name.out" "$scratch/other/$name.out" &&
     cmp -s "$scratch/reference/$name.err.plain" "$scratch/other/$name.err.plain" &&
     cmp -s "$scratch/reference/$name.status" "$scratch/other/$name.status"; then
    echo "compare-runs: $name: same (status $(cat "$scratch/reference/$name.status"))"
  else
    failed=1
    echo "compare-runs: $name: the runs differ" >&2
    for part in out err.plain status; do
      cmp "$scratch/reference/$name.$part" "$scratch/other/$name.$part" >&2 || true
    done
    diff -r "$scratch/reference/$name" "$scratch/other/$name" >&2 || true
    head -c 300 "$scratch/other/$name.err" >&2 || true
  fi
done
# Equal results prove nothing if the boards were left as they were.
cmp -s "$examples/board/DIR1.DIR" "$scratch/reference/board/DIR1.DIR" && {
  echo "compare-runs: the sample board was not changed" >&2
  failed=1
}
exit "$failed"
