"""The plan that bench/io_floor.cc carries out, made from one run of twk.

twk runs once, under strace, on a scratch copy of a BBS. Its renames say
which files it replaced and in which order (each list's temporary over the
list, then the log's over the log), its links where each list's old
contents stay. Each new file is then set against the old one: twk only
inserts, so the new file must be the old one with runs of bytes inserted at
some offsets, or the plan cannot be made. make() writes the plan, and
check_same() proves that the floor's tree came out as twk's did.

The plan's layout (numbers little-endian): "TWKFLOOR", the number of files
(4 bytes), then for each file, the log first: its name, its temporary's,
its backup's (empty for the log) and its directory's, each as a length (2
bytes), the bytes and a zero byte; its size (8 bytes); the number of
insertions (4 bytes); each insertion's offset (8 bytes) and length (4
bytes); and all their bytes, one run after the other.
"""
import codecs
import filecmp
import os
import re
import stat
import struct
import subprocess

MAGIC = b"TWKFLOOR"
TRACED = "rename,renameat,renameat2,link,linkat"
# One path argument as strace -y writes it: a directory descriptor with
# its path, or AT_FDCWD, then a quoted name.
ARGUMENT = re.compile(r'(?:(?:AT_FDCWD|\d+)(?:<([^>]*)>)?, )?"((?:[^"\\]|\\.)*)"')
# The call's name, after the process number.
CALL = re.compile(r"(?:\d+\s+)?(\w+)\(")
# How far past a difference the old file's next bytes are looked for, at most.
WINDOW = 1 << 20


class PlanError(Exception):
    """twk's run is not one that the floor can repeat."""


def traced_calls(twk, tree, log, trace):
    """Runs twk on tree under strace; the successful renames and links, in
    order, as (call, source, target) with paths relative to tree."""
    # Only the traced calls stop twk, so that its other calls cost it nothing.
    subprocess.run(["strace", "-f", "--seccomp-bpf", "-qq", "-y", "-e", "trace=" + TRACED,
                    "-e", "signal=none", "-o", trace, twk, log],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = os.path.realpath(tree)
    calls = []
    with open(trace, encoding="latin-1") as lines:
        for line in lines:
            if "unfinished" in line or "resumed" in line:
                raise PlanError("twk renamed in two threads at once: %s" % line)
            call = CALL.match(line)
            if not call or not line.rstrip().endswith("= 0"):
                continue
            paths = [relative(root, directory, name)
                     for directory, name in ARGUMENT.findall(line)[:2]]
            calls.append((call.group(1), paths[0], paths[1]))
    os.remove(trace)
    return calls


def relative(root, directory, quoted):
    """A traced path relative to root."""
    name = codecs.escape_decode(quoted.encode("latin-1"))[0].decode("latin-1")
    path = os.path.join(directory or root, name)
    return os.path.relpath(os.path.normpath(path), root)


def replaced_files(calls, log):
    """(source, temporary, backup) of each file that twk replaced, the log
    first and the lists in twk's order."""
    backups = {source: target for call, source, target in calls if call.startswith("link")}
    # The journal is twk's own note for a stopped run, not a file it replaces.
    files = [(target, source, backups.get(target))
             for call, source, target in calls
             if call.startswith("rename") and not target.upper().endswith(".JNL")]
    logs = [f for f in files if f[0] == os.path.normpath(log)]
    lists = [f for f in files if f[0] != os.path.normpath(log)]
    once = len({source for source, _, _ in lists}) == len(lists)
    if len(logs) != 1 or not once or any(backup is None for _, _, backup in lists):
        raise PlanError("twk's renames are not the log and lists, each once with "
                        "a backup: %r" % calls[:20])
    return [(logs[0][0], logs[0][1], "")] + lists


def common_length(a, i, b, j):
    """How many bytes a[i:] and b[j:] have in common at their start."""
    done, step = 0, 256
    while True:
        n = min(step, len(a) - i - done, len(b) - j - done)
        if n <= 0:
            return done
        if a[i + done:i + done + n] == b[j + done:j + done + n]:
            done += n
            step = min(step * 2, 1 << 20)
            continue
        while n > 1:
            half = n // 2
            if a[i + done:i + done + half] == b[j + done:j + done + half]:
                done += half
                n -= half
            else:
                n = half
        return done


def resume_at(old, i, new, j):
    """Where in new, past j, the old file goes on from offset i: where the
    rest of its line comes, as twk inserts at line starts, or failing that
    where shorter and shorter pieces of it come, near first."""
    line_end = old.find(b"\n", i, i + 64)
    for length in (line_end + 1 - i if line_end >= 0 else 64, 16, 4, 1):
        for window in (4096, WINDOW):
            found = new.find(old[i:i + length], j + 1, j + window + length)
            if found >= 0:
                return found
    return -1


def insertions(old, new, name):
    """The (offset, bytes) runs that, inserted into old, give new."""
    runs, i, j = [], 0, 0
    while True:
        same = common_length(old, i, new, j)
        i, j = i + same, j + same
        if i == len(old):
            break
        found = resume_at(old, i, new, j)
        if found < 0:
            raise PlanError("%s: twk's copy is not the old file with insertions "
                            "(they part at offset %d)" % (name, i))
        runs.append((i, new[j:found]))
        j = found
    if j < len(new):
        runs.append((len(old), new[j:]))
    return runs


def name_bytes(name):
    data = name.encode("latin-1")
    return struct.pack("<H", len(data)) + data + b"\0"


def file_plan(template, tree, source, temporary, backup):
    """One file's part of the plan: its names, its size and its insertions."""
    with open(os.path.join(template, source), "rb") as f:
        old = f.read()
    with open(os.path.join(tree, source), "rb") as f:
        new = f.read()
    runs = insertions(old, new, source)
    head = b"".join(name_bytes(n) for n in (source, temporary, backup,
                                            os.path.dirname(source) or "."))
    head += struct.pack("<QI", len(old), len(runs))
    return head + b"".join(struct.pack("<QI", at, len(text)) for at, text in runs) \
        + b"".join(text for _, text in runs)


def make(twk, template, tree, log, plan):
    """Runs twk on tree, a fresh copy of template, and writes the plan of
    what it did to plan; returns the files it replaced, the log first."""
    files = replaced_files(traced_calls(twk, tree, log, plan + ".trace"), log)
    body = b"".join(file_plan(template, tree, *f) for f in files)
    with open(plan, "wb") as out:
        out.write(MAGIC + struct.pack("<I", len(files)) + body)
    return [source for source, _, _ in files]


def tree_entries(root):
    """Every path below root with its type and permission bits."""
    entries = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            entries[os.path.relpath(path, root)] = (stat.S_IFMT(mode), stat.S_IMODE(mode))
    return entries


def check_same(expected, got):
    """Raises PlanError unless tree got holds what tree expected does: the
    same names, types, modes and bytes."""
    filecmp.clear_cache()
    want, have = tree_entries(expected), tree_entries(got)
    if want != have:
        differ = sorted(set(want.items()) ^ set(have.items()))[:5]
        raise PlanError("the floor's tree differs from twk's: %r" % differ)
    for path, (kind, _) in want.items():
        if kind == stat.S_IFREG and not filecmp.cmp(os.path.join(expected, path),
                                                    os.path.join(got, path), shallow=False):
            raise PlanError("the floor's %s differs from twk's" % path)
