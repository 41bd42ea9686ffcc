#!/usr/bin/env python3
"""Times a set of commands against each other, taking turns.

The machine is shared: a load that comes and goes would fall on whichever command ran in its
block of runs. Taking turns (A B C, A B C, ...) spreads it over all of them, so their ratios
hold even when the absolute times drift. Each command first runs once untimed, as a warm-up
and a check: it must exit 0 and, when a byte count is expected, leave that many bytes in the
output folder (files named index.m3u8 and our program's manifest left out) and pass the
--check command when one is given. Every run starts on an empty output folder with the page
cache written back, so no run pays for the previous one's writes. An --after command runs,
untimed, after each timed run of the command it names, before the folder is emptied: it reads
what the run left there.

Appends one line per command to --results: scenario, name, median, min, max (seconds), the
median peak resident set of the run's process (MB), status.

  measure.py --scenario S --runs 5 --out DIR --results FILE [--check 'shell command'] \
      --command NAME EXPECTED_BYTES_OR_- 'shell command' [--command ...] \
      [--after NAME 'shell command' ...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Our program's record of what it stored: bookkeeping, not downloaded bytes.
MANIFEST = ".vantrel-task"


def prepare(out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    os.sync()


def folder_bytes(out):
    total = 0
    for folder, _, names in os.walk(out):
        total += sum(os.path.getsize(os.path.join(folder, n)) for n in names
                     if n not in ("index.m3u8", MANIFEST))
    return total


def run(command, log):
    """Wall seconds, peak resident MB and exit status of one run of a shell command."""
    # GNU time reports the command's own peak: a child forked from this script would carry the
    # script's resident set as its high-water mark. The shell execs the command.
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name,
                                "/bin/sh", "-c", "exec " + command], stdout=log, stderr=log)
        seconds = time.perf_counter() - start
        kilobytes = peak.read().split()
    return seconds, int(kilobytes[-1]) / 1024 if kilobytes else 0, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--command", nargs=3, action="append", required=True,
                        metavar=("NAME", "BYTES", "COMMAND"))
    parser.add_argument("--check")
    parser.add_argument("--after", nargs=2, action="append", default=[],
                        metavar=("NAME", "COMMAND"))
    args = parser.parse_args()
    after = dict(args.after)

    commands = []
    with open(args.log, "a") as log:
        for name, expected, command in args.command:
            prepare(args.out)
            log.write(f"--- {args.scenario} / {name}: {command}\n")
            log.flush()
            _, _, code = run(command, log)
            status = "ok"
            if code != 0:
                status = f"failed (exit {code})"
            elif expected != "-" and folder_bytes(args.out) != int(expected):
                status = f"wrong bytes ({folder_bytes(args.out)}, expected {expected})"
            elif args.check and subprocess.call(["/bin/sh", "-c", args.check],
                                                stdout=log, stderr=log) != 0:
                status = "wrong output (the check failed)"
            commands.append({"name": name, "command": command, "status": status,
                             "times": [], "peaks": []})

        for _ in range(args.runs):
            for entry in commands:
                if entry["status"] != "ok":
                    continue
                prepare(args.out)
                seconds, peak, code = run(entry["command"], log)
                if code != 0:
                    entry["status"] = f"failed in a timed run (exit {code})"
                    continue
                entry["times"].append(seconds)
                entry["peaks"].append(peak)
                if entry["name"] in after:
                    subprocess.call(["/bin/sh", "-c", after[entry["name"]]], stdout=log,
                                    stderr=log)
    shutil.rmtree(args.out, ignore_errors=True)

    with open(args.results, "a") as results:
        for entry in commands:
            if entry["status"] != "ok":
                print(f"{args.scenario} / {entry['name']}: {entry['status']}", file=sys.stderr)
                fields = ["-", "-", "-", "-"]
            else:
                t = entry["times"]
                fields = [f"{statistics.median(t):.4f}", f"{min(t):.4f}", f"{max(t):.4f}",
                          f"{statistics.median(entry['peaks']):.0f}"]
            results.write("\t".join([args.scenario, entry["name"], *fields, entry["status"]])
                          + "\n")


if __name__ == "__main__":
    main()
