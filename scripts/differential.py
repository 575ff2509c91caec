#!/usr/bin/env python3
"""Differential run of two tvkc builds.

Compiles the same inputs with an old and a new tvkc and reports every run
where the two differ: exit code, standard output, standard error, or any
file the run leaves in its working folder. A measuring tool: the test suite
does not run it.

  scripts/differential.py <old tvkc> <new tvkc> <work folder>
                          [--mutations N] [--jobs J] [--seed S]
                          [--timeout SECONDS] [--flags "SET"]... [--only REGEX]

Inputs: every program of ../shared/corpus/programs.tsv (compiled from an
empty folder as `tvkc <flags> [-L <extra library>] <source>`, with absolute
paths), and every row of ../shared/fixtures/spin.tsv and pasm.tsv, each
row's source written to t.spin in a folder of its own.

Each input is compiled once per flag set (default: "-b -l -s", "-b -Oa -l",
"-b -Ocu -w2"; --flags replaces them, e.g. --flags "-b -a"), and so is each
of N mutants of its top source (default 3). A mutant holds 2 to 4 random
edits: stray braces, brackets and quotes, block words at line starts, NUL,
oversized numbers, deleted and doubled runs of characters and lines, UTF-8
text in strings, comments and names, and lone bytes $E9 / $B0. A UTF-16
source (one that starts with FF FE or FE FF) is mutated as 16-bit units, so
it stays UTF-16; there a lone $E9 / $B0 is the unit $00E9 / $00B0. The edits
come from --seed, the input and the mutant's number alone, so a run can be
repeated, with any --jobs. A mutant of a corpus program sits in a folder of
links to its original folder's other entries, so its sub-objects are found.

Compared, after masking: the exit code; stdout and stderr, each on its own,
with the seconds of "Compiled ... Seconds", the "Compiled for ... at ... on
..." line and the version in the banner masked; the names and bytes of the
output files; a zip archive by its name with the digits masked, its member
names and member bytes, and in _readme_.txt the "Created by", "Compiled for"
and "Archive Created at" lines masked. Each run has a time limit (--timeout,
default 20 s).

Written to the work folder: inputs/ (fixture sources and mutants, with
mutants.tsv telling each mutant's edits), runs/<run>/ for each differing or
timed-out run (old/ and new/ are the working folders, beside them the
command and each side's stdout, stderr and exit code), and differences.txt
listing those runs with a short diff. --only REGEX keeps the inputs whose
label ("corpus <source>", "spin <name>", "pasm <name>") matches. A summary
goes to stdout; the exit code is 0 when nothing differed and nothing timed
out, 1 otherwise, 2 on a usage error.
"""

import argparse
import concurrent.futures
import difflib
import io
import os
import random
import re
import shutil
import subprocess
import sys
import time
import zipfile

DEFAULT_FLAGS = ["-b -l -s", "-b -Oa -l", "-b -Ocu -w2"]

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(os.path.dirname(ROOT), "shared")


# ---------------------------------------------------------------- inputs

class Input:
    """One thing to compile: a top source, maybe a library, a label."""

    def __init__(self, ident, kind, label, source, library, mutant=0, edits=""):
        self.ident = ident        # short name for folders, e.g. c0012, s0003-m1
        self.kind = kind          # corpus, spin or pasm
        self.label = label        # what the report calls it
        self.source = source      # absolute path of the top file
        self.library = library    # absolute -L folder, or ""
        self.mutant = mutant      # 0 for the input itself, else 1..N
        self.edits = edits        # the mutant's edits, for the report


def read_tsv(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    header = lines[0].rstrip("\r").split("\t")
    rows = []
    for line in lines[1:]:
        line = line.rstrip("\r")
        if line:
            rows.append(dict(zip(header, line.split("\t"))))
    return rows


def fixture_text(escaped):
    """A fixture's source: \\n a line end, \\t a tab, \\\\ a backslash."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "\\": "\\"}.get(m.group(1), m.group(0)),
                  escaped)


def load_inputs(work):
    corpus = os.path.join(SHARED, "corpus")
    fixtures = os.path.join(SHARED, "fixtures")
    inputs = []
    for number, row in enumerate(read_tsv(os.path.join(corpus, "programs.tsv")), 1):
        library = os.path.join(corpus, row["extra_library"]) if row["extra_library"] else ""
        inputs.append(Input("c%04d" % number, "corpus", "corpus " + row["source"],
                            os.path.join(corpus, row["source"]), library))
    for kind in ("spin", "pasm"):
        for number, row in enumerate(read_tsv(os.path.join(fixtures, kind + ".tsv")), 1):
            ident = "%s%04d" % (kind[0], number)
            folder = os.path.join(work, "inputs", ident)
            os.makedirs(folder)
            source = os.path.join(folder, "t.spin")
            with open(source, "wb") as f:
                f.write(fixture_text(row["source"]).encode("utf-8"))
            inputs.append(Input(ident, kind, "%s %s" % (kind, row["name"]), source, ""))
    return inputs


# ---------------------------------------------------------------- mutants

NON_ASCII = ["é", "°", "←", "☃", "ü", "€", "∞", "Ω"]
BLOCK_WORDS = ["CON", "VAR", "OBJ", "PUB", "PRI", "DAT"]
BIG_NUMBERS = ["99999999999", "$1FFFFFFFF"]


class Units:
    """A source as a list of units: bytes, or 16-bit units for UTF-16."""

    def __init__(self, data):
        self.bom = b""
        self.wide = None
        if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
            self.bom = data[:2]
            self.wide = "little" if data[:2] == b"\xff\xfe" else "big"
            body = data[2:]
            self.units = [int.from_bytes(body[i:i + 2], self.wide)
                          for i in range(0, len(body) - 1, 2)]
            self.tail = body[len(body) & ~1:]   # an odd last byte stays as it was
        else:
            self.units = list(data)
            self.tail = b""

    def encode(self, text):
        if self.wide:
            raw = text.encode("utf-16-le" if self.wide == "little" else "utf-16-be")
            return [int.from_bytes(raw[i:i + 2], self.wide) for i in range(0, len(raw), 2)]
        return list(text.encode("utf-8"))

    def lone(self, value):
        return [value]          # one byte, or one 16-bit unit of that value

    def data(self):
        if self.wide:
            return self.bom + b"".join(u.to_bytes(2, self.wide) for u in self.units) + self.tail
        return bytes(self.units)


def line_starts(u):
    return [0] + [i + 1 for i, c in enumerate(u) if c == 10 and i + 1 < len(u)]


def line_span(u, rng):
    """Start and end (past the line end) of a random line."""
    starts = line_starts(u)
    start = rng.choice(starts)
    end = start
    while end < len(u) and u[end] != 10:
        end += 1
    return start, min(end + 1, len(u))


def sites(u, predicate):
    return [i for i, c in enumerate(u) if predicate(c)]


def inside(u, rng, opener):
    """A position just after a random opener (a quote, ' or {), else anywhere."""
    found = sites(u, lambda c: c in opener)
    return rng.choice(found) + 1 if found else rng.randint(0, len(u))


def in_name(u, rng):
    """A position inside a name (between two letters), else anywhere."""
    def letter(c):
        return 65 <= c <= 90 or 97 <= c <= 122 or c == 95
    found = [i for i in range(1, len(u)) if letter(u[i - 1]) and letter(u[i])]
    return rng.choice(found) if found else rng.randint(0, len(u))


def mutate_once(s, rng):
    """Applies one random edit to s (a Units); returns what it did."""
    u = s.units
    edit = rng.choice(["brace", "bracket", "quote", "block", "nul", "number", "delete",
                       "double", "delete-line", "double-line", "utf8-string",
                       "utf8-comment", "utf8-name", "lone-byte"])
    anywhere = rng.randint(0, len(u))
    if edit == "brace":
        text = rng.choice(["{", "}", "{{", "}}"])
        u[anywhere:anywhere] = s.encode(text)
        return "insert %s at %d" % (text, anywhere)
    if edit == "bracket":
        text = rng.choice(["(", ")", "[", "]"])
        u[anywhere:anywhere] = s.encode(text)
        return "insert %s at %d" % (text, anywhere)
    if edit == "quote":
        u[anywhere:anywhere] = s.encode('"')
        return 'insert " at %d' % anywhere
    if edit == "block":
        word = rng.choice(BLOCK_WORDS) + rng.choice([" ", "\n"])
        start = rng.choice(line_starts(u))
        u[start:start] = s.encode(word)
        return "insert %r at line start %d" % (word, start)
    if edit == "nul":
        u[anywhere:anywhere] = s.lone(0)
        return "insert NUL at %d" % anywhere
    if edit == "number":
        text = rng.choice(BIG_NUMBERS)
        digits = [m.span() for m in re.finditer(rb"[0-9]+", bytes(c if c < 128 else 1 for c in u))]
        if digits:
            a, b = rng.choice(digits)
            u[a:b] = s.encode(text)
            return "replace number at %d by %s" % (a, text)
        u[anywhere:anywhere] = s.encode(text)
        return "insert %s at %d" % (text, anywhere)
    if edit in ("delete", "double"):
        n = rng.randint(1, 20)
        part = u[anywhere:anywhere + n]
        if edit == "delete":
            del u[anywhere:anywhere + n]
        else:
            u[anywhere:anywhere] = part
        return "%s %d units at %d" % (edit, len(part), anywhere)
    if edit in ("delete-line", "double-line"):
        a, b = line_span(u, rng)
        if edit == "delete-line":
            del u[a:b]
        else:
            u[a:a] = u[a:b]
        return "%s at %d" % (edit, a)
    if edit.startswith("utf8"):
        char = rng.choice(NON_ASCII)
        where = {"utf8-string": lambda: inside(u, rng, (34,)),
                 "utf8-comment": lambda: inside(u, rng, (39, 123)),
                 "utf8-name": lambda: in_name(u, rng)}[edit]()
        u[where:where] = s.encode(char)
        return "insert %s (%s) at %d" % (char, edit[5:], where)
    value = rng.choice([0xE9, 0xB0])
    where = rng.choice([anywhere, inside(u, rng, (34,)), inside(u, rng, (39, 123))])
    u[where:where] = s.lone(value)
    return "insert lone $%02X at %d" % (value, where)


def make_mutants(inputs, count, seed, work):
    """N mutants of each input's top source, written beside links to its folder."""
    mutants = []
    wide = 0
    log = ["mutant\tinput\tutf16\tedits"]
    for item in inputs:
        with open(item.source, "rb") as f:
            original = f.read()
        for k in range(1, count + 1):
            rng = random.Random("%s:%s:%d" % (seed, item.ident, k))
            s = Units(original)
            edits = [mutate_once(s, rng) for _ in range(rng.randint(2, 4))]
            ident = "%s-m%d" % (item.ident, k)
            folder = os.path.join(work, "inputs", ident)
            os.makedirs(folder)
            name = os.path.basename(item.source)
            home = os.path.dirname(item.source)
            for entry in os.listdir(home):
                if entry != name:
                    os.symlink(os.path.join(home, entry), os.path.join(folder, entry))
            source = os.path.join(folder, name)
            with open(source, "wb") as f:
                f.write(s.data())
            wide += 1 if s.wide else 0
            text = "; ".join(edits)
            log.append("%s\t%s\t%s\t%s" % (ident, item.label, "yes" if s.wide else "no", text))
            mutants.append(Input(ident, item.kind, item.label, source, item.library, k, text))
    with open(os.path.join(work, "inputs", "mutants.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(log) + "\n")
    return mutants, wide


# ---------------------------------------------------------------- masking

def mask_output(data):
    data = re.sub(rb"(?m)^(Compiled \d+ Lines of Code in )[0-9.]+( Seconds)", rb"\1<s>\2", data)
    data = re.sub(rb"(?m)^Compiled for [^\r\n]* at [^\r\n]* on [^\r\n]*", rb"Compiled for <build>", data)
    data = re.sub(rb"(?m)^(Tevrik Compiler v)[0-9][0-9A-Za-z.+\-]*", rb"\1<version>", data)
    return data


def mask_readme(data):
    return re.sub(rb"(?m)^(Created by|Compiled for|Archive Created at)[^\r\n]*", rb"\1 <masked>", data)


def zip_members(path):
    """[(name, bytes)] of an archive, or None when it cannot be read as one."""
    try:
        with zipfile.ZipFile(path) as z:
            members = []
            for info in z.infolist():
                data = z.read(info)
                if os.path.basename(info.filename) == "_readme_.txt":
                    data = mask_readme(data)
                members.append((info.filename, data))
            return members
    except (zipfile.BadZipFile, OSError, RuntimeError, ValueError):
        return None


def output_files(folder):
    """{masked name: (real name, path)} of every file left in a working folder."""
    files = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, folder)
            key = re.sub(r"\d", "#", rel) if rel.lower().endswith(".zip") else rel
            files[key] = (rel, path)
    return files


def compare_files(old_dir, new_dir):
    """What differs between the files of two working folders, as short lines."""
    old, new = output_files(old_dir), output_files(new_dir)
    found = []
    for key in sorted(set(old) | set(new)):
        if key not in new:
            found.append("file only from old: %s" % old[key][0])
            continue
        if key not in old:
            found.append("file only from new: %s" % new[key][0])
            continue
        a, b = old[key][1], new[key][1]
        if key.lower().endswith(".zip"):
            ma, mb = zip_members(a), zip_members(b)
            if ma is not None and mb is not None:
                if [n for n, _ in ma] != [n for n, _ in mb]:
                    found.append("zip members differ: %s" % old[key][0])
                else:
                    for (name, da), (_, db) in zip(ma, mb):
                        if da != db:
                            found.append("zip member differs: %s in %s" % (name, old[key][0]))
                continue
        with open(a, "rb") as fa, open(b, "rb") as fb:
            if fa.read() != fb.read():
                found.append("file differs: %s" % old[key][0])
    return found


# ---------------------------------------------------------------- runs

def run_side(tvkc, args, cwd, timeout):
    os.makedirs(cwd)
    try:
        p = subprocess.run([tvkc] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return str(p.returncode), p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return "time-out", e.stdout or b"", e.stderr or b""


def short_diff(a, b, name):
    lines = list(difflib.unified_diff(a.decode("utf-8", "backslashreplace").splitlines(),
                                      b.decode("utf-8", "backslashreplace").splitlines(),
                                      "old " + name, "new " + name, lineterm="", n=1))
    return lines[:20]


def one_run(job):
    """Compiles one input with one flag set by both compilers; keeps the folder if they differ."""
    item, flags, number, old, new, runs, timeout = job
    args = flags.split() + (["-L", item.library] if item.library else []) + [item.source]
    folder = os.path.join(runs, "%s-f%d" % (item.ident, number))
    sides = {}
    for side, tvkc in (("old", old), ("new", new)):
        sides[side] = run_side(tvkc, args, os.path.join(folder, side), timeout)
    (rc_a, out_a, err_a), (rc_b, out_b, err_b) = sides["old"], sides["new"]
    what, diff = [], []
    if rc_a != rc_b:
        what.append("exit code %s / %s" % (rc_a, rc_b))
    if mask_output(out_a) != mask_output(out_b):
        what.append("stdout")
        diff += short_diff(mask_output(out_a), mask_output(out_b), "stdout")
    if mask_output(err_a) != mask_output(err_b):
        what.append("stderr")
        diff += short_diff(mask_output(err_a), mask_output(err_b), "stderr")
    what += compare_files(os.path.join(folder, "old"), os.path.join(folder, "new"))
    timed_out = "time-out" in (rc_a, rc_b)
    if what or timed_out:
        with open(os.path.join(folder, "command.txt"), "w", encoding="utf-8") as f:
            f.write("tvkc %s\n" % " ".join(args))
        for side, (rc, out, err) in sides.items():
            for suffix, data in (("stdout", out), ("stderr", err), ("rc", rc.encode() + b"\n")):
                with open(os.path.join(folder, "%s.%s" % (side, suffix)), "wb") as f:
                    f.write(data)
    else:
        shutil.rmtree(folder)
    return item, flags, rc_a, what, diff[:20], timed_out, folder


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description="Differential run of two tvkc builds.")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("work")
    parser.add_argument("--mutations", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--flags", action="append", help="a flag set (repeatable); replaces the default sets")
    parser.add_argument("--only", help="only the inputs whose label matches this regular expression")
    opts = parser.parse_args()
    flag_sets = opts.flags or DEFAULT_FLAGS
    old, new = os.path.abspath(opts.old), os.path.abspath(opts.new)
    for tvkc in (old, new):
        if not os.access(tvkc, os.X_OK):
            parser.error("no tvkc at %s" % tvkc)
    work = os.path.abspath(opts.work)
    for part in ("inputs", "runs"):
        shutil.rmtree(os.path.join(work, part), ignore_errors=True)
    os.makedirs(os.path.join(work, "inputs"))
    runs = os.path.join(work, "runs")
    os.makedirs(runs)

    started = time.time()
    inputs = load_inputs(work)
    if opts.only:
        inputs = [item for item in inputs if re.search(opts.only, item.label)]
    mutants, wide = make_mutants(inputs, opts.mutations, opts.seed, work)
    jobs = [(item, flags, number, old, new, runs, opts.timeout)
            for item in inputs + mutants for number, flags in enumerate(flag_sets)]

    counts = {"runs": [0, 0], "differ": [0, 0], "time-outs": [0, 0], "ok": [0, 0]}
    differing, timed = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for item, flags, rc, what, diff, timed_out, folder in pool.map(one_run, jobs):
            m = 1 if item.mutant else 0
            counts["runs"][m] += 1
            counts["ok"][m] += rc == "0"
            if timed_out:
                counts["time-outs"][m] += 1
                timed.append((item, flags, what, folder))
            if what:
                counts["differ"][m] += 1
                differing.append((item, flags, what, diff, folder))
    took = time.time() - started

    report = os.path.join(work, "differences.txt")
    with open(report, "w", encoding="utf-8") as f:
        f.write("old: %s\nnew: %s\nseed: %s, mutations: %d, flag sets: %s\n\n"
                % (old, new, opts.seed, opts.mutations, " | ".join(flag_sets)))
        f.write("%d differing runs\n\n" % len(differing))
        for item, flags, what, diff, folder in differing:
            f.write("== %s%s\n" % (item.label, " (mutant %d: %s)" % (item.mutant, item.edits) if item.mutant else ""))
            f.write("   source: %s\n   flags: %s\n   differs: %s\n   folder: %s\n"
                    % (item.source, flags, ", ".join(what), folder))
            for line in diff:
                f.write("   | %s\n" % line)
            f.write("\n")
        if timed:
            f.write("%d runs with a time-out\n\n" % len(timed))
            for item, flags, what, folder in timed:
                f.write("== %s%s\n   flags: %s\n   folder: %s\n\n"
                        % (item.label, " (mutant %d)" % item.mutant if item.mutant else "", flags, folder))

    kinds = {k: sum(1 for i in inputs if i.kind == k) for k in ("corpus", "spin", "pasm")}
    print("inputs: %d (corpus %d, spin %d, pasm %d); mutants: %d, of them %d of UTF-16 sources (mutated as 16-bit units)"
          % (len(inputs), kinds["corpus"], kinds["spin"], kinds["pasm"], len(mutants), wide))
    print("flag sets: %s" % " | ".join(flag_sets))
    for name, title in (("runs", "runs"), ("ok", "runs ending 0 (old)"),
                        ("differ", "differing runs"), ("time-outs", "runs with a time-out")):
        u, m = counts[name]
        print("%s: %d (unmutated %d, mutated %d)" % (title, u + m, u, m))
    print("report: %s" % report)
    print("took: %.1f s" % took)
    return 1 if differing or counts["time-outs"][0] + counts["time-outs"][1] else 0


if __name__ == "__main__":
    sys.exit(main())
