#!/usr/bin/env python3
"""Writes the sample boards under examples/ and checks a board after a run.

    python3 examples/make_sample.py              regenerate board/ and copy/
    python3 examples/make_sample.py --check DIR  check DIR, a scratch copy of
                                                 board/ (or of copy/, with
                                                 --copy) after korvante ran

The directory files are fixed-length records, so they are built column by
column here and every line's length is checked before anything is written:
one byte too many or too few would change the record length, and with it
the run mode, or shift every later line.
"""

import hashlib
import os
import sys

# The description column, line 2 of the CFG: the board's own description
# width (its parameter 219) is 40 without the count column, 45 with it.
WIDTH = 40
IN_PLACE_LINE = WIDTH + 41      # 81: name, size, date, description, count, code
COPY_LINE = WIDTH + 36          # 76: the same without the count column
CRLF = b"\r\n"
HERE = os.path.dirname(os.path.abspath(__file__))

# Each directory: the words of its header ("\\FMS ..."), then its lines.
# ("F", name, size, date, description, count, area) is a file line (count
# None: a new upload, whose count column the board leaves blank), ("C", text)
# an extended description of the file above, ("\\", text) a comment.
BOARD = {
    "DIR1.DIR": (
        "CH(DIR2.DIR)",
        [
            ("\\", "\\ UTILITIES - archivers, disk and system tools"),
            ("\\", "\\ Area 1. Every upload is checked before it is listed here."),
            ("F", "ARCPAK25.ZIP", 148223, "02-11-94", "ArcPak 2.5: fast archiver, SFX stub", 412, 1),
            ("C", "| needs 512K, DOS 3.3 or later"),
            ("F", "DSKCHK31.ZIP", 61904, "03-02-94", "Disk checker: lost clusters, bad spots", 97, 1),
            ("F", "SWEEP110.ZIP", 39112, "03-19-94", "Sweep 1.10: removes empty dirs and *.BAK", 0, 1),
            ("F", "MEMMAP.ZIP", 22480, "04-07-94", "Shows what sits in conventional memory", 1203, 1),
            ("F", "TREEDIR4.ZIP", 75331, "04-22-94", "Directory tree with sizes, to a file", 58, 1),
            ("C", "| registered copy on the sysop's shelf"),
            ("F", "UNSQ12.EXE", 18870, "05-01-94", "Unsqueezer for old .?Q? files", 9876, 1),
            ("F", "COPYV3.ZIP", 44021, "05-15-94", "Copy with verify and resume after errors", 12, 1),
            ("\\", "\\ Older versions are in the archive area, ask the sysop."),
            ("F", "KEYFIX.COM", 1536, "06-03-94", "Keyboard rate fix for slow XT clones", 3, 1),
            ("F", "ZIPFIX20.ZIP", 30712, "06-30-94", "ZipFix 2.0: repairs damaged archives", None, 1),
        ],
    ),
    "DIR2.DIR": (
        "TOP CH(DIR3.DIR)",
        [
            ("\\", "\\ GAMES - doors, adventures and puzzles"),
            ("F", "STARLORD.ZIP", 311508, "01-09-94", "Star Lord 3: space trading door, 4 nodes", 2210, 2),
            ("C", "| setup guide in STARDOC.ZIP"),
            ("F", "STARDOC.ZIP", 20377, "01-09-94", "Star Lord sysop guide and door setup", 318, 2),
            ("F", "MAZE21.ZIP", 87032, "02-27-94", "Maze 2.1: 40 levels, EGA and VGA", 745, 2),
            ("F", "CHESSTUT.ZIP", 128816, "03-08-94", "Chess tutor with 200 annotated games", 0, 2),
            ("\\", "\\ Shareware: please register the games you keep."),
            ("F", "WORDHUNT.ZIP", 33540, "04-11-94", "Word hunt puzzles, prints to LPT1", 64, 2),
            ("F", "PINBALL.ZIP", 402117, "05-20-94", "Pinball table with sound card support", 1990, 2),
            ("C", "| 386 or better recommended"),
            ("F", "SOLO.ZIP", 15288, "06-12-94", "Eight solitaire games in one program", 27, 2),
        ],
    ),
    "DIR3.DIR": (
        "TOP",
        [
            ("\\", "\\ TEXTS - bulletins, guides and lists (end of chain)"),
            ("\\", "\\ New users: read NEWUSER.TXT first."),
            ("F", "NEWUSER.TXT", 6412, "01-02-94", "New user guide: menus, ratios, limits", 530, 3),
            ("F", "BBSLIST.ZIP", 54090, "06-01-94", "Board list of the region, monthly", 186, 3),
            ("F", "MODEMFAQ.TXT", 41277, "03-30-94", "Modem questions, answers, init strings", 77, 3),
            ("C", "| covers 2400 to 28800 bps"),
            ("F", "PROTOCOL.TXT", 12904, "02-14-94", "Transfer protocols compared", 15, 3),
            ("F", "RULES.TXT", 3318, "01-02-94", "Board rules and upload policy", 4, 3),
        ],
    ),
}

LAST_DIR = "DIR3.DIR"

# The download list: counts since the last run. Some names left the board
# long ago, and dskchk31.zip is spelled in another letter case than in
# DIR1.DIR, so it matches nothing: names are compared byte for byte.
DLLIST = [
    ("ARCPAK25.ZIP", 17), ("MEMMAP.ZIP", 44), ("STARLORD.ZIP", 102),
    ("OLDGAME.ZIP", 6), ("UNSQ12.EXE", 124), ("NEWUSER.TXT", 31),
    ("dskchk31.zip", 5), ("MAZE21.ZIP", 23), ("TREEDIR4.ZIP", 2),
    ("BBSLIST.ZIP", 40), ("CHESSTUT.ZIP", 9), ("MODEMFAQ.TXT", 11),
    ("FONTS12.ZIP", 3), ("PINBALL.ZIP", 57), ("COPYV3.ZIP", 8),
    ("STARDOC.ZIP", 12), ("KEYFIX.COM", 1), ("WORDHUNT.ZIP", 6),
    ("PROTOCOL.TXT", 2), ("SOLO.ZIP", 14), ("RULES.TXT", 19),
    ("GIFVIEW.ZIP", 21), ("SWEEP110.ZIP", 4), ("ANSIDRAW.ZIP", 7),
    ("DOORKIT.ZIP", 2), ("QWKMAIL.ZIP", 38), ("TAXFORMS.ZIP", 1),
    ("VGADEMO.ZIP", 16), ("ZMODEM.TXT", 5), ("BACKUP93.ZIP", 0),
    ("ASTRO11.ZIP", 4), ("LHARC.TXT", 2), ("CHECKERS.ZIP", 11),
    ("MENUGEN.ZIP", 3), ("CALENDAR.ZIP", 6), ("TYPING.ZIP", 9),
    ("ZIPFIX20.ZIP", 5),
]

# The copy-mode example: one directory without a count column.
COPY_DIR = (
    "TOP",
    [
        ("\\", "\\ NEW UPLOADS - counted into FILES.NEW"),
        ("\\", "\\ Uploads of the last 30 days."),
        ("F", "QWKMAIL.ZIP", 96411, "06-20-94", "Offline mail reader, QWK packets", None, 4),
        ("F", "GIFVIEW.ZIP", 58830, "06-22-94", "Picture viewer for GIF and PCX", None, 4),
        ("C", "| VGA or SVGA"),
        ("F", "ANSIDRAW.ZIP", 140772, "06-25-94", "ANSI screen editor for menus and logons", None, 4),
        ("F", "VGADEMO.ZIP", 377015, "06-28-94", "Demo group's music disk, sound card", None, 4),
        ("F", "DOORKIT.ZIP", 83002, "07-01-94", "Door kit for Pascal programmers", None, 4),
    ],
)

# Its own list, in the forms a list may take: a quoted name, a pair split
# over two lines, blanks around items.
COPY_DLLIST = (
    b"QWKMAIL.ZIP,38\r\n"
    b"\"GIFVIEW.ZIP\",21\r\n"
    b"ANSIDRAW.ZIP\r\n7\r\n"
    b"  VGADEMO.ZIP , 16\r\n"
    b"MAZE21.ZIP,23\r\n"
)


def Column(text, width, right=False):
    text = str(text)
    if len(text) > width:
        raise SystemExit(f"{text!r} is longer than its {width}-byte column")
    return text.rjust(width) if right else text.ljust(width)


def Line(entry, with_count):
    """One directory line without its CR LF."""
    kind = entry[0]
    if kind == "F":
        _, name, size, date, desc, count, area = entry
        head = (Column(name, 13) + Column(size, 9, right=True)
                + Column(" " + date, 11) + Column(desc, WIDTH))
        if not with_count:
            count_col = ""
        elif count is None:
            count_col = " " * 5
        else:
            count_col = f"{count:05d}"
        tail = Column(area, 3)
    else:
        text = entry[1] if kind == "\\" else " " * 33 + entry[1]
        head = Column(text, 33 + WIDTH)
        count_col = "    ." if with_count else ""
        tail = "   "
    return head + count_col + tail


def Header(words, with_count):
    """The board's header, padded with blanks to the line length; copy mode
    adds its five bytes as blanks at the end."""
    return Column("\\FMS " + words, IN_PLACE_LINE if with_count else COPY_LINE)


def DirectoryBytes(header, entries, with_count, end_mark=False):
    length = IN_PLACE_LINE if with_count else COPY_LINE
    lines = [Header(header, with_count)] + [Line(e, with_count) for e in entries]
    for number, line in enumerate(lines, 1):
        if len(line) != length or not line.isascii():
            raise SystemExit(f"line {number} is {len(line)} bytes, not {length}: {line!r}")
    # A file edited with DOS tools may end in a Ctrl-Z.
    return b"".join(line.encode("ascii") + CRLF for line in lines) + (
        b"\x1a" if end_mark else b"")


def Config(first, list_name, output):
    return CRLF.join(s.encode("ascii") for s in (first, str(WIDTH), list_name, output)) + CRLF


def ListBytes(pairs):
    return b"".join(f"{name},{count}".encode("ascii") + CRLF for name, count in pairs)


def Files():
    """Every file of both examples, keyed by its path below examples/."""
    files = {"board/KORVANTE.CFG": Config("DIR1.DIR", "DLLIST.TXT", "DIR1.NEW"),
             "board/DLLIST.TXT": ListBytes(DLLIST),
             "copy/KORVANTE.CFG": Config("FILES.DIR", "DLLIST.TXT", "FILES.NEW"),
             "copy/DLLIST.TXT": COPY_DLLIST,
             "copy/FILES.DIR": DirectoryBytes(*COPY_DIR, with_count=False)}
    for name, (header, entries) in BOARD.items():
        files["board/" + name] = DirectoryBytes(header, entries, with_count=True,
                                                end_mark=name == LAST_DIR)
    return files


def ExpectedBoard():
    """The in-place result: every listed count added to its line's count."""
    counts = {}
    for name, count in DLLIST:
        counts.setdefault(name, count)
    result = {}
    for name, (header, entries) in BOARD.items():
        stamped = [e[:5] + ((e[5] or 0) + counts[e[1]],) + e[6:]
                   if e[0] == "F" and e[1] in counts else e
                   for e in entries]
        result[name] = DirectoryBytes(header, stamped, with_count=True,
                                      end_mark=name == LAST_DIR)
    return result


def ExpectedCopy():
    """The copy-mode output: the listed count, 00000, or "    ." off file lines."""
    counts = {"QWKMAIL.ZIP": 38, "GIFVIEW.ZIP": 21, "ANSIDRAW.ZIP": 7,
              "VGADEMO.ZIP": 16, "MAZE21.ZIP": 23}
    header, entries = COPY_DIR
    stamped = [e[:5] + (counts.get(e[1], 0),) + e[6:] if e[0] == "F" else e
               for e in entries]
    return {"FILES.NEW": DirectoryBytes(header, stamped, with_count=True)}


def Check(folder, copy_mode):
    source = "copy/" if copy_mode else "board/"
    expected = {k[len(source):]: v for k, v in Files().items() if k.startswith(source)}
    expected.update(ExpectedCopy() if copy_mode else ExpectedBoard())
    faults = []
    present = sorted(os.listdir(folder))
    if not copy_mode:
        # The run records itself: one line naming the list by its digest.
        if "KORVANTE.HST" not in present:
            faults.append("KORVANTE.HST: missing")
        else:
            present.remove("KORVANTE.HST")
            with open(os.path.join(folder, "KORVANTE.HST"), "rb") as f:
                history = f.read()
            digest = hashlib.sha256(expected["DLLIST.TXT"]).hexdigest()
            if (history.count(b"\r\n") != 1 or not history.endswith(b" end\r\n")
                    or f" sha256={digest} ".encode() not in history):
                faults.append("KORVANTE.HST: not one line with the list's digest")
    for name in present:
        if name not in expected:
            faults.append(f"{name}: left behind")
    for name, data in sorted(expected.items()):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            faults.append(f"{name}: missing")
            continue
        with open(path, "rb") as f:
            found = f.read()
        if found != data:
            faults.append(f"{name}: differs from the expected result")
    for fault in faults:
        print(fault)
    print("result as expected" if not faults else f"{len(faults)} fault(s)")
    return 1 if faults else 0


def Write():
    for name, data in Files().items():
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


def main(argv):
    if len(argv) >= 3 and argv[1] == "--check":
        return Check(argv[2], copy_mode="--copy" in argv[3:])
    if len(argv) > 1:
        print(__doc__)
        return 2
    Write()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
