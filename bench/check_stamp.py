#!/usr/bin/env python3
"""Checks the awk reference (stamp.sh) on small hand-made boards, byte for
byte, before it is trusted to judge korvante's output.

    python3 bench/check_stamp.py [--korvante BINARY]

With --korvante the same boards are run through korvante too and its files
compared with the expected bytes."""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
W = 46


def line(name, count=None, col3="  A", wide="Some description"):
    """One directory line; count None gives the copy-mode form."""
    text = "%-13s%8d  %s  %-*s" % (name, 1234, "01-02-93", W, wide)
    if count is not None:
        text += count
    return (text + col3).encode("latin-1")


def blank(text, inplace):
    return text.ljust(W + (41 if inplace else 36)).encode("latin-1")


def with_count(rec, count):
    """An in-place line with its count column set."""
    return rec[:33 + W] + count.encode() + rec[38 + W:]


def inserted(rec, count):
    """A copy-mode input line with the count column inserted."""
    return rec[:33 + W] + count.encode() + rec[33 + W:]


def crlf(lines):
    return b"".join(x + b"\r\n" for x in lines)


class Case:
    def __init__(self, title, files, expect, status=0, list_text=None,
                 config_list="DLLIST.TXT"):
        self.title = title
        self.files = files          # name -> bytes before the run
        self.expect = expect        # name -> bytes after the run
        self.status = status
        self.list_text = list_text
        self.config_list = config_list


def cases():
    out = []

    # In place: sums, blanks and "    ." as 0, first entry wins, case,
    # continuation and comment lines, a chain of two.
    hdr1 = blank(" Area 1  CH(DIR2.DIR)", True)
    abc = line("ABC.ZIP", "00030")
    low = line("abc.zip", "    .")
    dup = line("DUP.ZIP", "     ")
    cont = blank(" " * 33 + "| ABC.ZIP more text", True)
    cont_name = blank(" ABC.ZIP", True)
    com = blank("\\COMMENT", True)
    com2 = blank("\\ ---- Games ----", True)
    nope = line("NOPE.ZIP", "00012")
    full = line("TWELVECHARS.", "00001")
    hdr2 = blank(" Area 2", True)
    abc2 = line("ABC.ZIP", "00001", col3="  B")
    listed = (b"ABC.ZIP,7\r\nDUP.ZIP, 5 \r\nDUP.ZIP,9\r\nabc.ZIP,100\r\n"
              b"\\COMMENT,3\r\nTWELVECHARS.,42\r\nMISSING.ZIP,8\r\n")
    out.append(Case(
        "in place: sums, first entry wins, case, continuation, comment, chain",
        {"DIR1.DIR": crlf([hdr1, abc, low, dup, cont, cont_name, com, com2,
                           nope, full]),
         "DIR2.DIR": crlf([hdr2, abc2])},
        {"DIR1.DIR": crlf([hdr1, with_count(abc, "00037"), low,
                           with_count(dup, "00005"), cont, cont_name,
                           with_count(com, "00003"), com2, nope,
                           with_count(full, "00043")]),
         "DIR2.DIR": crlf([hdr2, with_count(abc2, "00008")])},
        list_text=listed))

    # In place without a list: every line as it was.
    out.append(Case(
        "in place: no list",
        {"DIR1.DIR": crlf([hdr2, abc, low])},
        {"DIR1.DIR": crlf([hdr2, abc, low])},
        config_list="none"))

    # In place: a sum past 99999 is an error and the file stays as it was.
    big = line("BIG.ZIP", "99999")
    out.append(Case(
        "in place: overflow",
        {"DIR1.DIR": crlf([hdr2, big])},
        {"DIR1.DIR": crlf([hdr2, big])},
        status=1, list_text=b"BIG.ZIP,1\r\n"))

    # In place: a last line without CR LF is stamped at its own length; a
    # Ctrl-Z tail is passed on.
    out.append(Case(
        "in place: last line without CR LF",
        {"DIR1.DIR": crlf([hdr2]) + abc},
        {"DIR1.DIR": crlf([hdr2]) + with_count(abc, "00037")},
        list_text=b"ABC.ZIP,7\r\n"))
    out.append(Case(
        "in place: Ctrl-Z tail",
        {"DIR1.DIR": crlf([hdr2, abc]) + b"\x1a"},
        {"DIR1.DIR": crlf([hdr2, with_count(abc, "00037")]) + b"\x1a"},
        list_text=b"ABC.ZIP,7\r\n"))

    # Copy mode: listed text right-aligned, "00000" for looked-up lines,
    # "    ." for blank-first and unmatched "\" lines, chain marker ignored.
    chdr = blank(" Area 1  CH(DIR2.DIR)", False)
    cabc = line("ABC.ZIP")
    czero = line("ZERO.ZIP")
    cunl = line("UNL.ZIP")
    clow = line("abc.zip")
    ccom = blank("\\ ---- Games ----", False)
    cx = blank("\\X", False)
    ccont = blank(" " * 33 + "| more", False)
    ctwo = line("TWO.ZIP")
    cdir = crlf([chdr, cabc, czero, cunl, clow, ccom, cx, ccont, ctwo])
    out.append(Case(
        "copy: counts, defaults, comment and continuation lines",
        {"DIR1.DIR": cdir},
        {"DIR1.DIR": cdir,
         "DIR1.NEW": crlf([inserted(chdr, "    ."), inserted(cabc, "00012"),
                           inserted(czero, "00000"), inserted(cunl, "00000"),
                           inserted(clow, "00000"), inserted(ccom, "    ."),
                           inserted(cx, "00004"), inserted(ccont, "    ."),
                           inserted(ctwo, "001.5")])},
        list_text=(b"ABC.ZIP, 12\r\nZERO.ZIP,0\r\nABC.ZIP,99\r\n\\X,4\r\n"
                   b"TWO.ZIP\r\n1.5\r\n")))
    out.append(Case(
        "copy: no list",
        {"DIR1.DIR": crlf([chdr, cabc, ccom])},
        {"DIR1.DIR": crlf([chdr, cabc, ccom]),
         "DIR1.NEW": crlf([inserted(chdr, "    ."), inserted(cabc, "00000"),
                           inserted(ccom, "    .")])},
        config_list="NONE"))
    out.append(Case(
        "copy: a count of blanks only",
        {"DIR1.DIR": crlf([chdr, cabc])},
        {"DIR1.DIR": crlf([chdr, cabc])},
        status=1, list_text=b"ABC.ZIP,  \r\n"))
    return out


def run_case(case, command):
    """Returns a list of faults (empty when the case passes)."""
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        for name, data in case.files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        if case.list_text is not None:
            with open(os.path.join(folder, "DLLIST.TXT"), "wb") as f:
                f.write(case.list_text)
        with open(os.path.join(folder, "KORVANTE.CFG"), "wb") as f:
            f.write(b"DIR1.DIR\r\n46\r\n" + case.config_list.encode()
                    + b"\r\nDIR1.NEW\r\n")
        result = subprocess.run(command + ["KORVANTE.CFG"], cwd=folder,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        if result.returncode != case.status:
            faults.append("exit %d, expected %d (%s)" % (
                result.returncode, case.status,
                result.stderr.decode(errors="replace").strip()))
        for name, want in case.expect.items():
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                faults.append("%s missing" % name)
                continue
            with open(path, "rb") as f:
                got = f.read()
            if got != want:
                faults.append("%s differs:\n%s" % (name, diff(want, got)))
        if case.status == 0:
            left = sorted(n for n in os.listdir(folder)
                          if n not in case.files and n not in case.expect
                          and n not in ("KORVANTE.CFG", "DLLIST.TXT"))
            if left:
                faults.append("files left behind: %s" % " ".join(left))
    return faults


def diff(want, got):
    want_lines = want.split(b"\r\n")
    got_lines = got.split(b"\r\n")
    out = []
    for i in range(max(len(want_lines), len(got_lines))):
        w = want_lines[i] if i < len(want_lines) else None
        g = got_lines[i] if i < len(got_lines) else None
        if w != g:
            out.append("  line %d\n    expected %r\n    seen     %r" % (i + 1, w, g))
    return "\n".join(out[:5])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvante", help="also check this binary")
    args = parser.parse_args()
    commands = [("stamp.sh", ["sh", os.path.join(HERE, "stamp.sh")])]
    if args.korvante:
        commands.append(("korvante", [os.path.abspath(args.korvante)]))
    failures = 0
    for label, command in commands:
        for case in cases():
            faults = run_case(case, command)
            print("%-4s %-9s %s" % ("ok" if not faults else "FAIL", label,
                                    case.title))
            for fault in faults:
                print("     " + fault.replace("\n", "\n     "))
            failures += bool(faults)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
