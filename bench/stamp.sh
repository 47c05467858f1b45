#!/bin/sh
# Runs stamp.awk over a board the way korvante would: reads the four lines of
# the configuration, stamps copy mode into the output file, or in place
# writes each directory file anew, flushes it, renames it over the old one
# and follows the CH(...) chain. Names are host paths, relative to the
# current folder, used as written.
#
#   stamp.sh [CONFIGFILE]     (default KORVANTE.CFG)
set -eu

awk_script=$(dirname "$0")/stamp.awk
config=${1:-KORVANTE.CFG}

fail() {
    echo "stamp.sh: $*" >&2
    exit 1
}

[ -f "$config" ] || fail "no configuration file $config"
# The configuration's lines end in CR LF.
{
    IFS= read -r dir_file || fail "configuration of fewer than four lines"
    IFS= read -r width || fail "configuration of fewer than four lines"
    IFS= read -r list || fail "configuration of fewer than four lines"
    IFS= read -r out_file || fail "configuration of fewer than four lines"
} <<EOF
$(tr -d '\r' <"$config")
EOF
width=$(printf '%s\n' "$width" | awk '{ printf "%.0f", $0 + 0 }')
case $(printf '%s' "$list" | tr a-z A-Z) in
NONE) list= ;;
esac

first_line_of() {
    awk 'BEGIN { RS = "\r\n" } { print; exit }' "$1"
}

ends_in_crlf() {
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 0d0a ]
}

[ -s "$dir_file" ] || fail "directory file $dir_file missing or empty"
reclen=$(($(first_line_of "$dir_file" | wc -c) + 1))
if [ $((width + 39)) -ge "$reclen" ]; then
    crlf_end=0
    ends_in_crlf "$dir_file" && crlf_end=1
    awk -v width="$width" -v list="$list" -v reclen="$reclen" \
        -v crlf_end="$crlf_end" -f "$awk_script" "$dir_file" >"$out_file"
    exit 0
fi

seen=" "
while :; do
    [ -s "$dir_file" ] || fail "directory file $dir_file missing or empty"
    real=$(realpath "$dir_file")
    case $seen in
    *" $real "*) break ;; # a chain that comes back ends
    esac
    seen="$seen$real "
    next_file=$(first_line_of "$dir_file" |
        awk '{ p = index($0, "CH("); if (p) { r = substr($0, p + 3)
               q = index(r, ")"); if (q) print substr(r, 1, q - 1) } }')
    crlf_end=0
    ends_in_crlf "$dir_file" && crlf_end=1
    new_file=$dir_file.awk-new
    if ! awk -v width="$width" -v list="$list" -v reclen="$reclen" \
        -v crlf_end="$crlf_end" -f "$awk_script" "$dir_file" >"$new_file"; then
        rm -f "$new_file"
        exit 1
    fi
    chmod --reference="$dir_file" "$new_file"
    sync "$new_file"
    mv -f "$new_file" "$dir_file"
    sync "$(dirname "$dir_file")"
    [ -n "$next_file" ] || break
    dir_file=$next_file
done
