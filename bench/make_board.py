#!/usr/bin/env python3
"""Writes a seeded, reproducible bulletin-board file area for korvante.

The folder it fills holds the directory file(s) DIR1.DIR .. DIRK.DIR, the
download list DLLIST.TXT and the configuration KORVANTE.CFG, all with CR LF
line ends, so that `korvante KORVANTE.CFG` run inside the folder stamps it.
The same seed and options always give the same bytes.
"""

import argparse
import os
import random
import sys

WIDTH = 46
CRLF = b"\r\n"

EXTENSIONS = ["ZIP"] * 12 + ["ARC"] * 4 + ["LZH"] * 3 + ["EXE"] * 3 + [
    "COM", "TXT", "DOC", "GIF", "PAK", "ZOO", "ARJ", "BAS", "PAS", "C"]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
NAME_CHARS = LETTERS + "0123456789_-"
WORDS = (
    "terminal program with zmodem and ymodem protocols; door for pcboard "
    "and wildcat boards; shareware utility to sort and pack message bases; "
    "adventure game with ansi graphics; disk cache for xt and at class "
    "machines; turbo pascal units for windows and menus; source code in c; "
    "fast file finder; offline mail reader for qwk packets; virus scanner "
    "update; dos shell with mouse support; vga demo by the crew; font editor "
    "for ega and vga; printer driver for laser jet; spreadsheet templates; "
    "bbs list for the area codes; modem init strings; cga egavga version; "
    "requires 640k; registered version available; new release fixes bugs"
).replace(";", "").split()
CATEGORIES = ["Communications", "Utilities", "Games", "Programming",
              "Graphics", "Text and documents", "BBS doors", "Archivers",
              "Business", "Education", "Music and sound", "Windows"]


def pad(text, width):
    """Left-justified, blank-filled and cut to exactly `width` bytes."""
    return text[:width].ljust(width).encode("ascii")


class Board:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.used = set()
        self.pools = {}
        self.inplace = args.mode == "inplace"
        # Line length without CR LF: the in-place form carries the count column.
        self.line_len = WIDTH + (41 if self.inplace else 36)

    def fresh_name(self):
        """An unused upper-case 8.3 name (names on a board are unique)."""
        rng = self.rng
        while True:
            chars = rng.choices(NAME_CHARS, k=3 + int(rng.random() * 6))
            if not chars[0].isalpha():
                chars[0] = LETTERS[int(rng.random() * len(LETTERS))]
            name = ("".join(chars) + "."
                    + EXTENSIONS[int(rng.random() * len(EXTENSIONS))])
            if name not in self.used:
                self.used.add(name)
                return name

    def description(self, width):
        """Words up to `width` bytes; drawn from a pool, since building a
        fresh text for each of a million lines costs most of the time."""
        pool = self.pools.get(width)
        if pool is None:
            pool = self.pools[width] = [self.new_description(width)
                                        for _ in range(4096)]
        return pool[int(self.rng.random() * len(pool))]

    def new_description(self, width):
        rng = self.rng
        words = []
        length = -1
        target = rng.randint(width // 3, width)
        while True:
            word = rng.choice(WORDS)
            if length + 1 + len(word) > width or (words and length >= target):
                break
            words.append(word)
            length += len(word) + 1
        text = " ".join(words)
        return text[0].upper() + text[1:]

    def count_col(self):
        """An earlier stamp: never downloaded or a count (korvante refuses a
        blank column on a listed line as a sign of a wrong width)."""
        roll = self.rng.random()
        if roll < 0.15:
            return "    ."
        return "%05d" % (int(self.rng.paretovariate(1.0) * 8 - 8) % 60000)

    def file_line(self, name):
        r = self.rng.random
        size = int(self.rng.lognormvariate(10.5, 1.4)) % 99999999 + 1
        date = "%02d-%02d-%02d" % (1 + int(r() * 12), 1 + int(r() * 28),
                                   85 + int(r() * 11))
        text = "%-13s%8d  %s  %-*s" % (name, size, date, WIDTH,
                                          self.description(WIDTH))
        if self.inplace:
            text += self.count_col()
        text += "  " + "ABCDEFGH "[int(r() * 9)]
        return text.encode("ascii")

    def blank_line(self, text):
        """A header, comment or continuation line: text over the whole line."""
        return pad(text, self.line_len)

    def continuation_line(self):
        return self.blank_line(" " * 33 + "| " + self.description(WIDTH - 2))

    def comment_line(self):
        return self.blank_line("\\ ---- %s ----" % self.rng.choice(CATEGORIES))

    def directory(self, index, total, lines):
        """Returns (bytes of the file, names of its file lines)."""
        if self.args.fms_header:
            # The board's own header, on every file of a chain but the last.
            out = []
            if index < total:
                out.append(self.blank_line(
                    "\\FMS CH(DIR%d.DIR)" % (index + 1)))
        else:
            header = " RBBS-PC file area %d of %d, FMS directory" % (index, total)
            if index < total:
                header += "  CH(DIR%d.DIR)" % (index + 1)
            out = [self.blank_line(header)]
        names = []
        rng = self.rng
        while len(out) < lines:
            roll = rng.random()
            if roll < self.args.comments:
                out.append(self.comment_line())
            elif (roll < self.args.comments + self.args.continuations
                  and len(out) > (0 if self.args.fms_header else 1)):
                out.append(self.continuation_line())
            else:
                name = self.fresh_name()
                names.append(name)
                out.append(self.file_line(name))
        return b"".join(line + CRLF for line in out[:lines]), names

    def download_list(self, names):
        """M pairs: a share that matches a file line, the rest absent names
        or another letter case of a present one; a few repeat an earlier
        name (the first entry is the one that counts)."""
        rng = self.rng
        args = self.args
        matched = int(round(args.pairs * args.match))
        if names:
            if matched <= len(names):
                picks = rng.sample(names, matched)
            else:
                picks = [rng.choice(names) for _ in range(matched)]
        else:
            picks = []
        entries = list(picks)
        while len(entries) < args.pairs:
            if names and rng.random() < 0.2:
                name = rng.choice(names)
                if name.lower() != name:
                    entries.append(name.lower())
                    continue
            entries.append(self.fresh_name())
        rng.shuffle(entries)
        # Repeats replace entries from the back, so the list keeps M pairs.
        repeats = int(len(entries) * args.repeats)
        for i in range(repeats):
            j = len(entries) - 1 - i
            if j <= 0:
                break
            entries[j] = entries[rng.randrange(j)]
        # Counts stay small enough that an old count plus a listed one fits
        # the 5-digit column.
        out = []
        for name in entries:
            count = int(rng.paretovariate(1.1) * 2) % 39999
            out.append(("%s,%d" % (name, count)).encode("ascii") + CRLF)
        return b"".join(out)


def other_files(folder, count, taken, seed):
    """Fills the folder with `count` empty files of unique 8.3 names, none a
    letter-case twin of another or of the board's own files, as a board
    folder that holds the downloads themselves has them. Its own generator,
    so that the board's bytes do not depend on `count`."""
    rng = random.Random(seed * 7919 + 17)
    seen = {name.upper() for name in taken}
    made = 0
    while made < count:
        stem = "".join(rng.choices(NAME_CHARS, k=1 + int(rng.random() * 8)))
        name = "%s.%s" % (stem, EXTENSIONS[int(rng.random() * len(EXTENSIONS))])
        if not stem[0].isalpha() or name in seen:
            continue
        seen.add(name)
        open(os.path.join(folder, name), "wb").close()
        made += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--lines", type=int, default=1000,
                        help="lines of each directory file, header included")
    parser.add_argument("-m", "--pairs", type=int, default=None,
                        help="pairs of the download list (default: lines)")
    parser.add_argument("--match", type=float, default=0.8,
                        help="share of list pairs whose name is on the board")
    parser.add_argument("--mode", choices=["inplace", "copy"],
                        default="inplace")
    parser.add_argument("-k", "--chain", type=int, default=1,
                        help="directory files in the chain (in place only)")
    parser.add_argument("--comments", type=float, default=0.03,
                        help="share of comment lines (starting with \\)")
    parser.add_argument("--continuations", type=float, default=0.10,
                        help="share of continuation lines (starting blank)")
    parser.add_argument("--repeats", type=float, default=0.01,
                        help="share of list pairs repeating an earlier name")
    parser.add_argument("--no-list", action="store_true",
                        help="configure NONE as the download list")
    parser.add_argument("--fms-header", action="store_true",
                        help="the board's own header line, \\FMS CH(DIRn.DIR) "
                        "padded with blanks, on every file of a chain but the "
                        "last (default: a header starting with a blank on "
                        "every file)")
    parser.add_argument("--others", type=int, default=0,
                        help="empty files of other names in the folder")
    parser.add_argument("-s", "--seed", type=int, default=1)
    parser.add_argument("-o", "--out", required=True, help="folder to fill")
    args = parser.parse_args()
    if args.pairs is None:
        args.pairs = args.lines
    if args.lines < 1 or args.pairs < 0 or args.chain < 1 or args.others < 0:
        parser.error("need --lines >= 1, --pairs >= 0, --chain >= 1, "
                     "--others >= 0")
    if not 0.0 <= args.match <= 1.0:
        parser.error("--match is a share from 0 to 1")
    if args.mode == "copy" and args.chain != 1:
        parser.error("copy mode processes one directory file: --chain 1")

    board = Board(args)
    os.makedirs(args.out, exist_ok=True)
    names = []
    for index in range(1, args.chain + 1):
        data, file_names = board.directory(index, args.chain, args.lines)
        names.extend(file_names)
        with open(os.path.join(args.out, "DIR%d.DIR" % index), "wb") as f:
            f.write(data)
    with open(os.path.join(args.out, "DLLIST.TXT"), "wb") as f:
        f.write(board.download_list(names))
    config = ["DIR1.DIR", str(WIDTH), "NONE" if args.no_list else "DLLIST.TXT",
              "DIR1.NEW"]
    with open(os.path.join(args.out, "KORVANTE.CFG"), "wb") as f:
        f.write(b"".join(line.encode("ascii") + CRLF for line in config))
    own = ["DIR%d.DIR" % i for i in range(1, args.chain + 1)] + [
        "DLLIST.TXT", "KORVANTE.CFG", "DIR1.NEW"]
    other_files(args.out, args.others, own, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
