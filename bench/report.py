#!/usr/bin/env python3
"""Prints the table of bench/run.sh from hyperfine's JSON results and the memory figures.

    report.py RESULTS-FOLDER INPUTS-FOLDER
"""
import glob
import json
import os
import platform
import statistics
import sys


def load(results, name):
    """Merges the runs of every round of one benchmark into one row per command."""
    times, user, system = {}, {}, {}
    for path in sorted(glob.glob(os.path.join(results, name + ".*.json"))):
        with open(path) as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
                user.setdefault(r["command"], []).append(r["user"])
                system.setdefault(r["command"], []).append(r["system"])
    rows = {}
    for command, t in times.items():
        rows[command] = {
            "median": statistics.median(t),
            "mean": statistics.fmean(t),
            "stddev": statistics.stdev(t) if len(t) > 1 else 0.0,
            "min": min(t),
            "runs": len(t),
            "user": statistics.fmean(user[command]),
            "system": statistics.fmean(system[command]),
        }
    return rows


def strace_counts(path):
    """The calls per system call from the summary of strace -c, and their total."""
    calls = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[3].isdigit():
                continue
            calls[fields[-1]] = int(fields[3])
    total = calls.pop("total", sum(calls.values()))
    return calls, total


def count_inf(folder):
    return sum(1 for _, _, files in os.walk(folder) for name in files if name.lower().endswith(".inf"))


def tree_bytes(folder):
    total = 0
    for base, _, files in os.walk(folder):
        for name in files:
            total += os.path.getsize(os.path.join(base, name))
    return total


def fmt_time(seconds):
    return f"{seconds * 1000:9.1f} ms" if seconds < 10 else f"{seconds:9.2f} s "


def table(title, rows, ref, size_bytes=None):
    print(title)
    head = (f"  {'command':<22} {'runs':>4} {'median':>12} {'mean':>12} {'sd':>12} {'min':>12}"
            f" {'user':>9} {'sys':>9}  {'× ' + ref:>12}")
    if size_bytes:
        head += f" {'MB/s':>7}"
    print(head)
    base = rows[ref]["median"]
    for name, r in rows.items():
        line = (f"  {name:<22} {r['runs']:4d} {fmt_time(r['median'])} {fmt_time(r['mean'])} {fmt_time(r['stddev'])}"
                f" {fmt_time(r['min'])} {r['user']:8.2f}s {r['system']:8.2f}s  {r['median'] / base:11.2f}×")
        if size_bytes:
            line += f" {size_bytes / 1048576 / r['median']:7.0f}"
        print(line)
    print("  (ratios and MB/s from the medians)")
    print()


# The functions that only the checks of the inserted models lines run, each by the file that
# defines it (that line's inclusive cost holds what was inlined from other files). A file read
# again for its keys counts its key search twice: the share is an upper bound.
# The look through the models sections for the lines that name mfg.dat's install sections
# (TextLineFinder::Feed, which under the default rule only that check runs) counts too.
CHECK_FUNCTIONS = ("/rewriter/inf/InfSyntax.cpp:SizedKeyFinder::Feed(", "/rewriter/rules/InstallChecks.cpp:CheckModelsLines(",
                   "/rewriter/job/InfFileRewrite.cpp:InfFileRewrite::LookUpEveryKey(",
                   "/rewriter/inf/InfSyntax.cpp:TextLineFinder::Feed(")


def checks_share(path):
    """The checks' share of all instructions, from callgrind_annotate --inclusive=yes."""
    total, checks = None, 0
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields or not fields[0][0].isdigit():
                continue
            count = int(fields[0].replace(",", ""))
            if "PROGRAM TOTALS" in line:
                total = count
            elif any(name in line for name in CHECK_FUNCTIONS):
                checks += count
    return checks / total if total else float("nan")


def verdict(label, value, limit, better):
    met = value <= limit if better == "lower" else value >= limit
    sign = "≤" if better == "lower" else "≥"
    return f"  {'MET   ' if met else 'MISSED'} {label}: {value:.2f} (target {sign} {limit})"


def instructions(path):
    """The callgrind totals of run.sh's real-shaped part: {(variant, rule): instructions}."""
    counts = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 3 and fields[2].isdigit():
                    counts[(fields[0], fields[1])] = int(fields[2])
    return counts


def real_shape(results, inputs, targets):
    """The real-shaped rows: instructions per rule and line end, and the pinned runs."""
    counts = instructions(os.path.join(results, "instructions.txt"))
    variants = [v for v in ("real", "real-lf") if load(results, v)]
    if not counts and not variants:
        return
    ends = {"real": "CR LF", "real-lf": "LF"}
    if counts:
        print("Real-shaped text: instructions (callgrind, a real run on a fresh copy)")
        print(f"  {'rule':<10} {'CR LF':>16} {'LF':>16} {'LF ÷ CR LF':>12}")
        for rule in ("classic", "models", "auto"):
            crlf, lf = counts.get(("real", rule)), counts.get(("real-lf", rule))
            if crlf and lf:
                print(f"  {rule:<10} {crlf:16,} {lf:16,} {lf / crlf:11.2f}×")
                targets.append(verdict(f"real shape: {rule}, LF ÷ CR LF instructions", lf / crlf, 1.2, "lower"))
        for variant in ("real", "real-lf"):
            models, classic = counts.get((variant, "models")), counts.get((variant, "classic"))
            if models and classic:
                targets.append(verdict(f"real shape, {ends[variant]}: models ÷ classic instructions",
                                       models / classic, 1.5, "lower"))
        print()
    with open(os.path.join(results, "cores.txt")) as f:
        cores = f.read().strip()
    for variant in variants:
        rows = load(results, variant)
        size = tree_bytes(os.path.join(inputs, variant))
        table(f"Real-shaped text, {ends[variant]}: 100 INF files, {size / 1048576:.1f} MB ({cores})",
              rows, "floor, 1 core", size)
        for n in ("1 core", "2 cores"):
            targets.append(verdict(f"real shape, {ends[variant]}: auto / floor, {n}",
                                   rows[f"auto, {n}"]["median"] / rows[f"floor, {n}"]["median"], 1.0, "lower"))


def main():
    results, inputs = sys.argv[1], sys.argv[2]
    package = load(results, "package")
    small = load(results, "small")
    current = load(results, "current")
    onefolder = load(results, "onefolder")
    onefolder_upper = load(results, "onefolder-upper")
    onefolder_catalog = load(results, "onefolder-catalog")
    collect = load(results, "collect")
    memory = {}
    if os.path.exists(os.path.join(results, "memory.txt")):
        with open(os.path.join(results, "memory.txt")) as f:
            for line in f:
                name, kb, secs, size = line.split()
                memory[name] = (int(kb), float(secs), int(size))

    uname = platform.uname()
    print(f"TESSALY benchmarks — {uname.node}, {os.cpu_count()} CPUs, Linux {uname.release}")
    for name in ("commit.txt", "filesystem.txt", "load-start.txt", "load-end.txt", "awk-check.txt", "collect-check.txt"):
        if os.path.exists(os.path.join(results, name)):
            with open(os.path.join(results, name)) as f:
                print(f.read().strip())
    print()

    targets = []
    pkg_bytes = tree_bytes(os.path.join(inputs, "package"))
    small_bytes = tree_bytes(os.path.join(inputs, "small"))
    current_bytes = tree_bytes(os.path.join(inputs, "current"))
    if package:
        table(f"Realistic package: 100 INF files, {pkg_bytes / 1048576:.1f} MB", package, "floor", pkg_bytes)
    if current:
        table(f"Current layout: 100 INF files, {current_bytes / 1048576:.1f} MB, under each rule", current, "classic",
              current_bytes)
        counts = {}
        path = os.path.join(results, "device-instructions.txt")
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) == 2 and fields[1].isdigit():
                        counts[fields[0]] = int(fields[1])
        if "models" in counts and "device" in counts:
            print(f"  instructions (callgrind): models {counts['models']:,}, device {counts['device']:,}"
                  f" = {counts['device'] / counts['models']:.2f}× (the device rule reads every file twice and"
                  f" writes 5)")
            print()
    if small:
        table(f"Small files: 20,000 INF files of 2 KB in 2,000 folders ({small_bytes / 1048576:.1f} MB)",
              small, "floor", small_bytes)
    if onefolder and onefolder_upper:
        one = {
            "tessaly-cli": onefolder["tessaly-cli"],
            "tessaly-cli, upper": onefolder_upper["tessaly-cli"],
            "floor": onefolder["floor"],
        }
        if "tessaly-cli --dry-run" in onefolder:
            one["dry run"] = onefolder["tessaly-cli --dry-run"]
        if onefolder_catalog:
            one["catalog"] = onefolder_catalog["tessaly-cli"]
            one["catalog, dry run"] = onefolder_catalog["tessaly-cli --dry-run"]
        table("One folder: the small files' 20,000 INF files in one folder (lower-case names; upper: DRV00000.INF;"
              " catalog: each naming an absent catalog file)", one, "floor", small_bytes)
    if collect:
        table("Collection: 200,000 entries, 2,000 INF files (listing only)", collect, "find -iname '*.inf'")
    real_shape(results, inputs, targets)
    for variant, end in (("real", "CR LF"), ("real-lf", "LF")):
        rows = load(results, "wine-" + variant)
        if rows:
            size = tree_bytes(os.path.join(inputs, variant))
            table(f"Under Wine, real-shaped text, {end}: tessaly-cli.exe (default rule) and the Windows floor",
                  rows, "floor (Windows)", size)
            targets.append(verdict(f"Wine, real shape, {end}: tessaly-cli.exe / Windows floor",
                                   rows["tessaly-cli.exe"]["median"] / rows["floor (Windows)"]["median"], 0.8, "lower"))

    if package and small:
        print("Durability: what flushing costs the floor (floor: copy, fsync, rename one file at a time;")
        print("two-pass: all copies, then an fsync of each, then all renames; syncfs: all copies, one syncfs,")
        print("all renames, an fsync of each folder)")
        for name, rows in (("package", package), ("small files", small)):
            with_sync, without = rows["floor"]["median"], rows["floor without fsync"]["median"]
            print(f"  {name:<12} floor {with_sync * 1000:8.1f} ms, without fsync {without * 1000:8.1f} ms:"
                  f" fsync is {with_sync - without:.3f} s = {100 * (with_sync - without) / with_sync:.0f}%"
                  f" of the floor; floor = {with_sync / rows['cp -r']['median']:.1f}× cp -r;"
                  f" two-pass {rows['floor two-pass']['median'] / with_sync:.2f}×,"
                  f" syncfs {rows['floor syncfs']['median'] / with_sync:.2f}× the floor")
        print()

    infs = count_inf(os.path.join(inputs, "small"))
    counted = {}
    for name in ("tessaly-cli", "floor", "floor-two-pass", "floor-syncfs"):
        path = os.path.join(results, f"strace-{name}.txt")
        if os.path.exists(path):
            counted[name] = strace_counts(path)
    if counted:
        print(f"System calls per INF file on the small files ({infs:,} files; strace -c -f, start-up included)")
    for name, (calls, total) in counted.items():
        top = sorted(calls.items(), key=lambda kv: -kv[1])[:8]
        print(f"  {name:<16} {total / infs:7.1f}   " + ", ".join(f"{call} {n / infs:.1f}" for call, n in top))
    if counted:
        print()

    if memory:
        print("Peak resident memory of tessaly-cli (GNU time %M)")
        for name, (kb, secs, size) in memory.items():
            print(f"  {name:<20} input {size / 1048576:7.1f} MB   peak {kb / 1024:6.1f} MB   time {secs:6.2f} s")
        print()

    if package:
        cli_pkg = package["tessaly-cli"]["median"]
        targets.append(verdict("package: tessaly-cli / floor", cli_pkg / package["floor"]["median"], 0.7, "lower"))
        targets.append(verdict("package: awk script / tessaly-cli", package["awk script"]["median"] / cli_pkg, 30, "higher"))
    if small:
        cli_small = small["tessaly-cli"]["median"]
        targets.append(verdict("small files: tessaly-cli / floor", cli_small / small["floor"]["median"], 0.5, "lower"))
        if onefolder and onefolder_upper:
            targets.append(verdict("one folder: tessaly-cli / tessaly-cli on the small files",
                                   onefolder["tessaly-cli"]["median"] / cli_small, 1.5, "lower"))
            targets.append(verdict("one folder, upper-case names: tessaly-cli / tessaly-cli on the small files",
                                   onefolder_upper["tessaly-cli"]["median"] / cli_small, 1.5, "lower"))
        if onefolder_catalog:
            targets.append(verdict("one folder, an absent catalog named: tessaly-cli / tessaly-cli on the small files",
                                   onefolder_catalog["tessaly-cli"]["median"] / cli_small, 1.5, "lower"))
    if onefolder_catalog and "tessaly-cli --dry-run" in onefolder:
        targets.append(verdict("one folder, an absent catalog named: dry run / dry run without it",
                               onefolder_catalog["tessaly-cli --dry-run"]["median"] /
                               onefolder["tessaly-cli --dry-run"]["median"], 1.5, "lower"))
    if "tessaly-cli" in counted and "floor" in counted:
        extra = (counted["tessaly-cli"][1] - counted["floor"][1]) / infs
        targets.append(verdict("system calls per INF file beyond the floor's", extra, 10, "lower"))
    if collect:
        targets.append(verdict("collection / find",
                               collect["collection"]["median"] / collect["find -iname '*.inf'"]["median"], 1.5, "lower"))
    if current:
        classic = current["classic"]
        for rule in ("models", "auto"):
            targets.append(verdict(f"current layout: {rule} / classic", current[rule]["median"] / classic["median"],
                                   1.1, "lower"))
            targets.append(verdict(f"current layout: {rule} / classic, user CPU",
                                   current[rule]["user"] / classic["user"], 1.5, "lower"))
        if "device" in current:
            targets.append(verdict("current layout: device / models (one device added to 5 of 100 files)",
                                   current["device"]["median"] / current["models"]["median"], 1.1, "lower"))
        floor_current = current["floor"]["median"]
        for rule in ("auto", "models"):
            targets.append(verdict(f"current layout: {rule} / floor", current[rule]["median"] / floor_current, 0.7,
                                   "lower"))
    for name, label in (("strings-dat-keys", "keys in Strings.dat"), ("file-keys", "keys searched in each file")):
        path = os.path.join(results, f"checks-{name}.txt")
        if os.path.exists(path):
            targets.append(verdict(f"current layout: checks' share of the default rule's instructions ({label})",
                                   checks_share(path), 0.10, "lower"))
    for name, label in (("one-line-256MB", "default rule"), ("one-line-256MB-classic", "classic"),
                        ("one-line-256MB-models", "models")):
        if name in memory:
            targets.append(verdict(f"peak MB, 256 MB one-line file ({label})", memory[name][0] / 1024, 16, "lower"))
    print("Targets (medians)")
    print("\n".join(targets))


if __name__ == "__main__":
    main()
