#!/usr/bin/python3
"""Times lumasift-scan --mode exact against jdupes, rdfind, fdupes and rmlint on one tree.

    timing.py LUMASIFT_SCAN TREE [--rounds N] [--out DIR] [--tools a,b,...] [--before OTHER_SCAN]
              [--cold] [--depths N,M,...]

One warm-up round reads the whole tree into the page cache; then N rounds run every tool
once each, the order rotating from round to round, so that load from other work on the
machine falls on all tools alike. Each run goes through /usr/bin/time for its peak
resident set size. Prints median and minimum wall time, the ratio of each tool's median
to lumasift-scan's, and the median peak RSS; then checks that every tool found the same
groups of image files. --before adds another build of lumasift-scan (an earlier version,
say) as one more tool, "lumasift-before", timed in the same rounds.

--cold drops the page cache (sync; echo 3 > /proc/sys/vm/drop_caches, as root) before every
run of every tool, so each one starts with nothing cached, as on a first scan of a disk; there
is no warm-up round then, and the groups are checked from the last round's outputs.
--depths adds lumasift-scan once more per depth, as "lumasift-depth-N" (--io-depth N).

The other tools look at every file, hidden or not, whatever its extension (rmlint skips
hidden files by default), and fdupes also groups empty files. The comparison therefore
keeps, in every tool's groups, only the non-empty files with one of the eight image
extensions (any case) and no hidden component below TREE, and drops groups left with
fewer than two members.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

IMAGE_EXTENSIONS = {"jpg", "jpeg", "png", "heic", "tiff", "bmp", "gif", "webp"}


def commands(scanner: str, tree: str, work: str, before: str | None, depths: list[int]) -> dict[str, tuple[list[str], str]]:
    """Each tool's command line and the file that holds its findings afterwards."""
    extra = {"lumasift-before": ([before, "--mode", "exact", "--json", tree], f"{work}/lumasift-before.json")} if before else {}
    for depth in depths:
        extra[f"lumasift-depth-{depth}"] = ([scanner, "--mode", "exact", "--json", "--io-depth", str(depth), tree],
                                            f"{work}/lumasift-depth-{depth}.json")
    return {
        "lumasift-scan": ([scanner, "--mode", "exact", "--json", tree], f"{work}/lumasift.json"),
        **extra,
        "jdupes": (["jdupes", "-r", tree], f"{work}/jdupes.txt"),
        "rdfind": (["rdfind", "-dryrun", "true", "-outputname", f"{work}/rdfind.txt", tree], f"{work}/rdfind.txt"),
        "fdupes": (["fdupes", "-r", tree], f"{work}/fdupes.txt"),
        "rmlint": (["rmlint", "-T", "df", "-o", f"json:{work}/rmlint.json", tree], f"{work}/rmlint.json"),
    }


def drop_page_cache() -> None:
    """Writes dirty pages out and drops the page cache, dentries and inodes (needs root)."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def run(name: str, argv: list[str], result: str, work: str, cold: bool = False) -> tuple[float, float, int]:
    """Runs one tool; returns wall seconds, CPU seconds (user + system) and peak RSS in KiB."""
    if cold:
        drop_page_cache()
    stdout_path = result if name.startswith("lumasift") or name in ("jdupes", "fdupes") else os.devnull
    rss_file = f"{work}/time.txt"
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", rss_file, *argv],
                                stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=work).returncode
        elapsed = time.perf_counter() - start
    if status != 0 and not (name == "jdupes" and status == 1):
        sys.exit(f"timing: {name} exited with status {status}: {' '.join(argv)}")
    user, system, kib = Path(rss_file).read_text().split()[-3:]
    return elapsed, float(user) + float(system), int(kib)


def blank_line_groups(path: str) -> list[list[str]]:
    groups, current = [], []
    for line in Path(path).read_bytes().decode("utf-8", "surrogateescape").split("\n"):
        if line:
            current.append(line)
        elif current:
            groups.append(current)
            current = []
    if current:
        groups.append(current)
    return groups


def parse(name: str, path: str) -> list[list[str]]:
    if name.startswith("lumasift"):
        return [g["fileURLs"] for g in json.loads(Path(path).read_bytes())["groups"]]
    if name in ("jdupes", "fdupes"):
        return blank_line_groups(path)
    if name == "rdfind":
        groups: dict[int, list[str]] = {}
        for line in Path(path).read_bytes().decode("utf-8", "surrogateescape").splitlines():
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split(" ", 7)
            groups.setdefault(abs(int(fields[1])), []).append(fields[7])
        return list(groups.values())
    if name == "rmlint":
        groups: dict[tuple[str, int], list[str]] = {}
        for entry in json.loads(Path(path).read_bytes()):
            if entry.get("type") == "duplicate_file":
                groups.setdefault((entry["checksum"], entry["size"]), []).append(entry["path"])
        return list(groups.values())
    raise ValueError(name)


def normalise(groups: list[list[str]], tree: str) -> set[tuple[str, ...]]:
    def counts(path: str) -> bool:
        rel = os.path.relpath(path, tree)
        if any(part.startswith(".") for part in rel.split(os.sep)):
            return False
        name = os.path.basename(path)
        if "." not in name or name.rsplit(".", 1)[1].lower() not in IMAGE_EXTENSIONS:
            return False
        return os.stat(path).st_size > 0

    result = set()
    for group in groups:
        kept = sorted(p for p in group if counts(p))
        if len(kept) > 1:
            result.add(tuple(kept))
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scanner")
    parser.add_argument("tree")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tools", default="lumasift-scan,jdupes,rdfind,fdupes,rmlint")
    parser.add_argument("--out", help="also write the figures as JSON here")
    parser.add_argument("--before", help="another lumasift-scan to time beside this one")
    parser.add_argument("--cold", action="store_true", help="drop the page cache before every run")
    parser.add_argument("--depths", default="", help="also time lumasift-scan --io-depth N for each N")
    args = parser.parse_args()
    depths = [int(d) for d in args.depths.split(",") if d]
    if args.cold and not os.access("/proc/sys/vm/drop_caches", os.W_OK):
        sys.exit("timing: --cold needs root, to write /proc/sys/vm/drop_caches")

    tree = os.path.realpath(args.tree)
    scanner = os.path.realpath(args.scanner)
    names = args.tools.split(",") + (["lumasift-before"] if args.before else []) + [f"lumasift-depth-{d}" for d in depths]
    with tempfile.TemporaryDirectory(prefix="lumasift-bench-") as work:
        cmds = {n: c for n, c in commands(scanner, tree, work, os.path.realpath(args.before) if args.before else None, depths).items() if n in names}
        print("commands (run in a scratch folder):")
        for name, (argv, _) in cmds.items():
            print(f"  {name:14} {' '.join(argv).replace(work, '$SCRATCH')}")

        found = {}
        if not args.cold:
            print("warm-up round ...", flush=True)
            for name, (argv, result) in cmds.items():
                run(name, argv, result, work)
            for name, (argv, result) in cmds.items():
                found[name] = normalise(parse(name, result), tree)
        print(f"{'cold' if args.cold else 'warm'} cache; load average before the rounds: "
              + " ".join(Path("/proc/loadavg").read_text().split()[:3]), flush=True)

        times: dict[str, list[float]] = {n: [] for n in cmds}
        cpu: dict[str, list[float]] = {n: [] for n in cmds}
        rss: dict[str, list[int]] = {n: [] for n in cmds}
        order = list(cmds)
        for r in range(args.rounds):
            for name in order[r % len(order):] + order[: r % len(order)]:
                seconds, cpu_seconds, kib = run(name, *cmds[name], work, args.cold)
                times[name].append(seconds)
                cpu[name].append(cpu_seconds)
                rss[name].append(kib)
            print(f"round {r + 1}/{args.rounds}: " + "  ".join(f"{n} {times[n][-1]:.2f}s" for n in order), flush=True)
        # Cold rounds have no warm-up: the findings are those of the last round, read before
        # the scratch folder goes.
        if args.cold:
            for name, (argv, result) in cmds.items():
                found[name] = normalise(parse(name, result), tree)

    print("load average after the rounds: " + " ".join(Path("/proc/loadavg").read_text().split()[:3]))
    if "jdupes" in times:
        print("each round's wall time over jdupes' in the same round, median (min-max):")
        for name in order:
            if name == "jdupes":
                continue
            ratios = [t / j for t, j in zip(times[name], times["jdupes"])]
            print(f"  {name:20} {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
    base = statistics.median(times["lumasift-scan"]) if "lumasift-scan" in times else None
    cpu_base = statistics.median(cpu["lumasift-scan"]) if "lumasift-scan" in cpu else None
    print()
    print(f"{'tool':20} {'wall median s':>13} {'min s':>7} {'ratio':>6} {'CPU median s':>13} {'ratio':>6} {'peak RSS MiB':>13}")
    for name in order:
        median, cpu_median = statistics.median(times[name]), statistics.median(cpu[name])
        ratio = f"{median / base:.2f}" if base else "-"
        cpu_ratio = f"{cpu_median / cpu_base:.2f}" if cpu_base else "-"
        print(f"{name:20} {median:13.2f} {min(times[name]):7.2f} {ratio:>6} {cpu_median:13.2f} {cpu_ratio:>6}"
              f" {statistics.median(rss[name]) / 1024:13.1f}")
    print("(ratio: the tool's median over lumasift-scan's, above 1 means lumasift-scan is faster;"
          " CPU = user + system time of all threads)")

    print()
    reference = found.get("lumasift-scan") or next(iter(found.values()))
    agree = True
    for name, groups in found.items():
        files = sum(len(g) for g in groups)
        same = groups == reference
        agree &= same
        print(f"{name:20} {len(groups):6} groups of image files, {files:6} files"
              + ("" if same else f"  DIFFERS: {len(groups - reference)} extra, {len(reference - groups)} missing"))
    print("all tools found the same groups" if agree else "THE TOOLS DISAGREE")

    if args.out:
        Path(args.out).write_text(json.dumps({
            "tree": tree, "rounds": args.rounds, "times": times, "cpu": cpu, "peak_rss_kib": rss,
            "groups": {n: len(g) for n, g in found.items()}, "agree": agree,
        }, indent=1))
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
