# The stamping as an operator would script it: a hash join of the download
# list against one directory file, written to standard output.
#
#   awk -v width=46 -v list=DLLIST.TXT [-v reclen=89] [-v crlf_end=0] \
#       -f stamp.awk DIR1.DIR > NEW
#
# width    the wide column's width
# list     the download list ("" for none)
# reclen   record length (line + CR LF) to use; default: the first line's + 2,
#          as the first file of a chain fixes it for the whole chain
# crlf_end 0 when the file does not end in CR LF (its tail is then handled as
#          a short last record: a full-length line is stamped and written
#          without CR LF, anything shorter is passed on unchanged)
#
# Exit status 1 with a line on standard error where korvante would end
# through its error exit (a count that does not fit, an odd list, ...).

BEGIN {
    RS = "\r\n"
    ORS = "\r\n"
    failed = 0
    width += 0
    if (crlf_end == "") crlf_end = 1
    if (list != "") ReadList(list)
}

function Fail(what) {
    if (!failed) printf "stamp.awk: %s\n", what > "/dev/stderr"
    failed = 1
    exit 1
}

function Trim(s) {
    gsub(/^[ \t]+|[ \t]+$/, "", s)
    return s
}

# Blanks inside a number are ignored, and "." or nothing reads as 0.
function Number(s) {
    gsub(/[ \t\r\n]/, "", s)
    return s + 0
}

# Pairs of items separated by commas and line ends; a Ctrl-Z ends the list.
# The first entry of a name is the one that counts.
function ReadList(file,    line, n, i, parts, item, have_name, name, key, z, rc) {
    have_name = 0
    while ((rc = (getline line < file)) > 0) {
        z = index(line, "\032")
        if (z) {
            line = substr(line, 1, z - 1)
            if (line == "") break
        }
        n = split(line, parts, ",")
        if (n == 0) { n = 1; parts[1] = "" }
        for (i = 1; i <= n; i++) {
            item = Trim(parts[i])
            if (!have_name) {
                name = item
                have_name = 1
                continue
            }
            have_name = 0
            key = sprintf("%-13s", substr(name, 1, 13))
            if (!(key in listed)) listed[key] = substr(item, 1, 5)
        }
        if (z) break
    }
    if (rc < 0) Fail("cannot read " file)
    close(file)
    if (have_name) Fail("download list: a name without its count")
}

# T right-aligned in "00000"; a text that does not fit is an error.
function Place(t, name) {
    if (length(t) == 0 || length(t) > 5)
        Fail("count of " Trim(name) " does not fit its column: " t)
    return substr("00000", 1, 5 - length(t)) t
}

function Stamp(rec,    first, key, hit, t, p) {
    first = substr(rec, 1, 1)
    key = substr(rec, 1, 13)
    hit = first != " " && (key in listed)
    if (inplace) {
        if (!hit) return rec
        t = sprintf("%.15g", Number(listed[key]) + Number(substr(rec, count_at, 5)))
        return substr(rec, 1, count_at - 1) Place(t, key) substr(rec, count_at + 5)
    }
    if (hit)
        p = Place(Trim(listed[key]), key)
    else if (first == " " || first == "\\")
        p = "    ."
    else
        p = "00000"
    return substr(rec, 1, count_at - 1) p substr(rec, count_at)
}

# Copy mode keeps a header line's bytes together and adds the new column's
# five bytes as blanks at its end.
function Emit(rec, last) {
    emitted++
    if (!inplace && emitted == 1 && (substr(rec, 1, 5) == "\\FMS " || substr(rec, 1, 1) == " ")) {
        rec = rec "     "
        if (last && !crlf_end) printf "%s", rec
        else print rec
    } else if (length(rec) == line_len) {
        rec = Stamp(rec)
        if (last && !crlf_end) printf "%s", rec
        else print rec
    } else if (last && !crlf_end) {
        printf "%s", rec
    } else {
        Fail("line " (NR - 1 + last) " is " length(rec) " bytes, not " line_len)
    }
}

NR == 1 {
    if (reclen == "") reclen = length($0) + 2
    line_len = reclen - 2
    inplace = width + 39 < reclen
    count_at = 34 + width
    if (inplace && line_len < width + 41)
        Fail("record of " reclen " bytes is too short for the in-place layout")
    if (!inplace && line_len != width + 36)
        Fail("copy mode handles lines of exactly width + 36 bytes only")
}

NR > 1 { Emit(held, 0) }
{ held = $0 }

END {
    if (failed) exit 1
    if (NR == 0) Fail("empty directory file")
    Emit(held, 1)
}
