#!/usr/bin/env python3
"""The hash join of stamp.sh/stamp.awk, as an operator would write it in
Python: the same configuration, both modes and the CH(...) chain; in place
each directory file is written anew, flushed and renamed over the old one,
and the folder flushed. Exit status 1 with a line on standard error where
korvante would end through its error exit.

    stamp.py [CONFIGFILE]     (default KORVANTE.CFG)
"""
import os
import sys


def fail(what):
    sys.exit("stamp.py: " + what)


def number(text):
    """Blanks inside a number are ignored; "." or nothing reads as 0."""
    text = text.replace(b" ", b"").replace(b"\t", b"")
    try:
        return float(text) if text not in (b"", b".") else 0.0
    except ValueError:
        return 0.0


def place(text, name):
    if not 0 < len(text) <= 5:
        fail("count of %s does not fit its column: %s" % (name.strip().decode("latin-1"), text.decode("latin-1")))
    return b"0" * (5 - len(text)) + text


def read_list(path):
    """Pairs of items separated by commas and line ends; a Ctrl-Z ends the
    list; the first entry of a name is the one that counts."""
    data = open(path, "rb").read().split(b"\x1a", 1)[0]
    items = [item.strip(b" \t") for line in data.split(b"\r\n") for item in line.split(b",")]
    if items and items[-1] == b"" and data.endswith(b"\r\n"):
        items.pop()
    if len(items) % 2:
        fail("download list: a name without its count")
    listed = {}
    for name, count in zip(items[0::2], items[1::2]):
        listed.setdefault(name[:13].ljust(13), count[:5])
    return listed


def stamp(path, out, width, listed, reclen):
    data = open(path, "rb").read()
    in_place = width + 39 < reclen
    at = 33 + width
    lines = data.split(b"\r\n")
    tail = lines.pop()  # b"" when the file ends in CR LF
    result = []
    for number_, line in enumerate(lines):
        if len(line) != reclen - 2:
            fail("a line of %d bytes, not %d" % (len(line), reclen - 2))
        key = line[:13]
        hit = line[:1] != b" " and key in listed
        if in_place:
            if hit:
                total = number(listed[key]) + number(line[at:at + 5])
                text = (b"%d" % total) if total == int(total) else (b"%.15g" % total)
                line = line[:at] + place(text, key) + line[at + 5:]
        elif number_ == 0 and (line[:5] == b"\\FMS " or line[:1] == b" "):
            # Copy mode keeps a header whole and gives it blanks at its end.
            line = line + b"     "
        elif hit:
            line = line[:at] + place(listed[key], key) + line[at:]
        else:
            line = line[:at] + (b"    ." if line[:1] in (b" ", b"\\") else b"00000") + line[at:]
        result.append(line)
    body = b"\r\n".join(result) + (b"\r\n" if result else b"") + tail
    with open(out, "wb") as f:
        f.write(body)
        if in_place:
            f.flush()
            os.fsync(f.fileno())


def main():
    config = sys.argv[1] if len(sys.argv) > 1 else "KORVANTE.CFG"
    try:
        dir_file, width, list_file, out_file = open(config, "rb").read().decode("latin-1").split("\r\n")[:4]
    except ValueError:
        fail("configuration of fewer than four lines")
    width = int(round(float(width)))
    listed = read_list(list_file) if list_file.upper() != "NONE" else {}
    first = open(dir_file, "rb").read().split(b"\r\n", 1)[0]
    reclen = len(first) + 2
    if width + 39 >= reclen:
        stamp(dir_file, out_file, width, listed, reclen)
        return
    seen = set()
    while True:
        real = os.path.realpath(dir_file)
        if real in seen:
            break
        seen.add(real)
        first = open(dir_file, "rb").read().split(b"\r\n", 1)[0]
        marker = first.find(b"CH(")
        close = first.find(b")", marker + 3) if marker >= 0 else -1
        next_file = first[marker + 3:close].decode("latin-1") if close >= 0 else ""
        new_file = dir_file + ".py-new"
        stamp(dir_file, new_file, width, listed, reclen)
        os.chmod(new_file, os.stat(dir_file).st_mode & 0o7777)
        os.replace(new_file, dir_file)
        folder = os.open(os.path.dirname(os.path.abspath(dir_file)), os.O_RDONLY)
        os.fsync(folder)
        os.close(folder)
        if not next_file:
            break
        dir_file = next_file


if __name__ == "__main__":
    main()
