#!/usr/bin/env python3
"""Writes a synthetic BBS: an upload log and upload directories with FILES.BBS.

usage: generate.py DIR LOG_LINES NEW_LINES DIRECTORIES LIST_LINES [SEED]

The log mixes handled and new lines, both line forms the BBS writes, and DOS
and Unix paths (one form per directory, as a BBS writes them); the new
uploads go to the directories in turn and name files of their lists.
"""
import os
import random
import sys


def main():
    root, log_lines, new_lines, directories, list_lines = sys.argv[1:6]
    log_lines, new_lines = int(log_lines), int(new_lines)
    directories, list_lines = int(directories), int(list_lines)
    rng = random.Random(int(sys.argv[6]) if len(sys.argv) > 6 else 1)
    os.makedirs(os.path.join(root, "max"), exist_ok=True)
    for d in range(directories):
        area = os.path.join(root, "file", "area%03d" % d)
        os.makedirs(area, exist_ok=True)
        with open(os.path.join(area, "FILES.BBS"), "w", newline="") as out:
            out.writelines("F%02d%05d.ZIP  Description of file %d in area %d\r\n"
                           % (d % 100, n, n, d) for n in range(list_lines))
    new_at = set(rng.sample(range(log_lines), new_lines))
    new_seen = 0
    with open(os.path.join(root, "max", "ul.log"), "w", newline="",
              buffering=1 << 20) as log:
        for i in range(log_lines):
            # New uploads go to the directories in turn, so that each gets
            # its share; handled lines name any.
            if i in new_at:
                d = new_seen % directories
                new_seen += 1
            else:
                d = rng.randrange(directories)
            name = "F%02d%05d.ZIP" % (d % 100, rng.randrange(list_lines))
            if d % 2:
                path = "file/area%03d/%s" % (d, name)
            else:
                path = "FILE\\AREA%03d\\%s" % (d, name)
            caller = "Caller %d" % rng.randrange(5000)
            if i % 3:
                line = "%s UL %s (%db), Dec-%02d-26 12:13:05" % (
                    caller, path, rng.randrange(1 << 20), 1 + i % 28)
            else:
                line = "%s UL %s %d, 01-%02d-94 10:15" % (
                    caller, path, rng.randrange(1 << 20), 1 + i % 28)
            log.write(("" if i in new_at else "*") + line + "\r\n")


if __name__ == "__main__":
    main()
