#!/usr/bin/python3
"""Workloads 9 and 10: the benchmark's table to CSV and a CSV into a table, by zdbf and by the
command-line tools people use for the job.

    transfer_bench.py [--quick] [--records N] [--runs N] [--build DIR] [--json FILE]...

  export_csv  the table to CSV: zdbf export, pgdbf (its text output), python3-dbfread with
              the csv module, ogr2ogr to CSV, and sqlite3's CLI (.mode csv) over the same
              rows in a database made beforehand
  import_csv  zdbf's CSV of the table into a new table: zdbf import, sqlite3's .import into
              a typed table, ogr2ogr CSV to DBF (types from a .csvt file)

Each run is a whole process, timed from start to exit, its peak memory taken by GNU time
(the peak of that process alone); median of 5 after a warm-up (--quick: 20,000 records, 3
runs). Every run's output is checked: its row count and the values of sampled records
against the generator's. A tool that is not installed is reported missing; a tool that
fails or gives a wrong answer fails the bench. The figures join the C++ harness's results
file (--json) under "export_csv" and "import_csv".
"""

import argparse
import decimal
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
GNU_TIME = "/usr/bin/time"
FIELDS = ["NAME:C:20", "CITY:C:30", "AMOUNT:N:12:2", "BORN:D", "ACTIVE:L"]
CSVT = '"String(20)","String(30)","Real(12.2)","Date","String(5)"\n'
SELECT = "SELECT name, city, amount, born, active FROM t ORDER BY rowid;"


class Failure(Exception):
    pass


def call(args, stdin=None, stdout=None):
    """Runs an untimed step; raises Failure with its error output when it fails."""
    with open(stdin or os.devnull, "rb") as i, open(stdout or os.devnull, "wb") as o:
        done = subprocess.run(args, stdin=i, stdout=o, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise Failure(f"{' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")


def timed(args, scratch, stdin=None, stdout=None):
    """Runs one timed step as a process of its own: (seconds, peak MiB)."""
    peak = os.path.join(scratch, "peak")
    start = time.monotonic()
    call([GNU_TIME, "-f", "%M", "-o", peak] + args, stdin, stdout)
    seconds = time.monotonic() - start
    with open(peak) as f:
        return seconds, int(f.read().split()[-1]) / 1024


# ---- what a run must give ----

def samples(n):
    """The record indices whose values each output is checked for."""
    picked = {0, 1, n // 3, n // 2, n - 2, n - 1}
    picked.update(range(0, n, max(1, n // 25)))
    return sorted(i for i in picked if 0 <= i < n)


def expected(build, indices):
    out = subprocess.run([os.path.join(build, "zephdbf_bench_records")] + [str(i) for i in indices],
                         check=True, capture_output=True, text=True).stdout
    records = {}
    for line in out.splitlines():
        i, name, city, cents, born, active = line.split("\t")
        records[int(i)] = (name, city, int(cents), born, active == "1")
    return records


def cents_of(text):
    return int(round(decimal.Decimal(text.strip().strip('"')) * 100))


def canonical(values):
    """(name, city, cents, YYYYMMDD, active) from the text of one output row."""
    name, city, amount, born, active = [v.strip().strip('"') for v in values[:5]]
    digits = "".join(c for c in born if c.isdigit())
    return name, city, cents_of(amount), digits, active.lower() in ("t", "true", "1", "y")


def check_rows(rows, n, want, what):
    """rows: (the data lines of a text output, their delimiter). No value of the benchmark's
    data holds a delimiter, quote or line break, so that a line splits at each delimiter."""
    lines, delimiter = rows
    if len(lines) != n:
        raise Failure(f"{what}: {len(lines)} rows, expected {n}")
    for i, record in want.items():
        got = canonical(lines[i].split(delimiter))
        if got != record:
            raise Failure(f"{what}: record {i} is {got}, expected {record}")


def lines_of(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8").splitlines()


def csv_rows(path):
    return lines_of(path)[1:], ","


def pgdbf_rows(path):
    """pgdbf's text: SQL around a COPY block of tab-separated rows that ends with a lone dot."""
    lines = lines_of(path)
    start = next(k for k, line in enumerate(lines) if line.startswith("\\COPY")) + 1
    end = lines.index("\\.", start)
    return lines[start:end], "\t"


def dbf_check(build, path, n, want):
    """A table's count and sampled records, read back with zdbf."""
    zdbf = os.path.join(build, "zdbf")
    info = subprocess.run([zdbf, "info", path], check=True, capture_output=True, text=True).stdout
    count = int(next(line.split()[1] for line in info.splitlines() if line.startswith("records:")))
    if count != n:
        raise Failure(f"{path}: {count} records, expected {n}")
    for i, record in want.items():
        out = subprocess.run([zdbf, "get", path, str(i + 1)], check=True, capture_output=True,
                             text=True).stdout
        values = dict(line.split("=", 1) for line in out.splitlines())
        got = canonical([values[k] for k in ("NAME", "CITY", "AMOUNT", "BORN", "ACTIVE")])
        if got != record:
            raise Failure(f"{path}: record {i + 1} is {got}, expected {record}")


def sqlite_check(path, n, want):
    db = sqlite3.connect(path)
    count = db.execute("SELECT count(*) FROM t").fetchone()[0]
    if count != n:
        raise Failure(f"{path}: {count} rows, expected {n}")
    for i, record in want.items():
        row = db.execute("SELECT * FROM t WHERE rowid = ?", (i + 1,)).fetchone()
        if canonical([str(v) for v in row]) != record:
            raise Failure(f"{path}: row {i + 1} is {row}, expected {record}")
    db.close()


# ---- the systems ----

def have(program):
    return shutil.which(program) is not None


def have_dbfread():
    return subprocess.run([PYTHON, "-c", "import dbfread"], capture_output=True).returncode == 0


def export_systems(build, base):
    """name: (installed, run(out, scratch) -> (seconds, peak), rows(out) -> rows)."""
    table = os.path.join(base, "t.dbf")
    return {
        "zephdbf": (True,
                    lambda out, s: timed([os.path.join(build, "zdbf"), "--quiet", "export", table,
                                          "--format", "csv", "-o", out], s),
                    csv_rows),
        "pgdbf": (have("pgdbf"), lambda out, s: timed(["pgdbf", table], s, stdout=out),
                  pgdbf_rows),
        "dbfread": (have_dbfread(),
                    lambda out, s: timed([PYTHON, os.path.join(HERE, "dbfread_csv.py"), table,
                                          out], s),
                    csv_rows),
        "ogr2ogr": (have("ogr2ogr"), lambda out, s: timed(["ogr2ogr", "-f", "CSV", out, table], s),
                    csv_rows),
        "sqlite3": (have("sqlite3"),
                    lambda out, s: timed(["sqlite3", os.path.join(base, "t.db")], s,
                                         stdin=os.path.join(base, "select.sql"), stdout=out),
                    csv_rows),
    }


def import_systems(build, base):
    """name: (installed, prepare(work), run(work, scratch), check(work, n, want))."""
    zdbf = os.path.join(build, "zdbf")
    source = os.path.join(base, "t.csv")
    return {
        "zephdbf": (True,
                    lambda w: call([zdbf, "--quiet", "create", os.path.join(w, "i.dbf")] + FIELDS),
                    lambda w, s: timed([zdbf, "--quiet", "import", os.path.join(w, "i.dbf"),
                                        source], s),
                    lambda w, n, want: dbf_check(build, os.path.join(w, "i.dbf"), n, want)),
        "sqlite3": (have("sqlite3"),
                    lambda w: call(["sqlite3", os.path.join(w, "i.db"),
                                    "CREATE TABLE t(name TEXT, city TEXT, amount REAL, "
                                    "born TEXT, active TEXT)"]),
                    lambda w, s: timed(["sqlite3", os.path.join(w, "i.db"),
                                        f".import --csv --skip 1 {source} t"], s),
                    lambda w, n, want: sqlite_check(os.path.join(w, "i.db"), n, want)),
        "ogr2ogr": (have("ogr2ogr"), lambda w: None,
                    lambda w, s: timed(["ogr2ogr", "-f", "ESRI Shapefile", os.path.join(w, "ogr"),
                                        source], s),
                    lambda w, n, want: dbf_check(build, os.path.join(w, "ogr", "t.dbf"), n,
                                                 want)),
    }


# ---- measuring ----

def measure(runs, warm_up, one_run):
    """The median seconds and peak MiB of `runs` runs (after a warm-up), or a failure."""
    times, peaks = [], []
    for k in range(runs + (1 if warm_up else 0)):
        seconds, peak = one_run()
        if warm_up and k == 0:
            continue
        times.append(seconds)
        peaks.append(peak)
    return {"median_s": round(statistics.median(times), 4),
            "peak_mib": round(statistics.median(peaks), 1)}


def run_export(systems, n, want, runs, warm_up, scratch):
    results = {}
    for name, (installed, run, rows_of) in systems.items():
        if not installed:
            results[name] = {"missing": f"{name} is not installed"}
            continue
        out = os.path.join(scratch, "export.csv")  # ogr2ogr takes the format from its name

        def one_run():
            if os.path.exists(out):
                os.remove(out)
            figures = run(out, scratch)
            check_rows(rows_of(out), n, want, name)
            return figures

        results[name] = attempt(name, "export_csv", lambda: measure(runs, warm_up, one_run))
    return results


def run_import(systems, n, want, runs, warm_up, scratch):
    results = {}
    for name, (installed, prepare, run, check) in systems.items():
        if not installed:
            results[name] = {"missing": f"{name} is not installed"}
            continue
        work = os.path.join(scratch, "import")

        def one_run():
            shutil.rmtree(work, ignore_errors=True)
            os.makedirs(work)
            prepare(work)
            figures = run(work, scratch)
            check(work, n, want)
            return figures

        results[name] = attempt(name, "import_csv", lambda: measure(runs, warm_up, one_run))
    return results


def attempt(name, workload, work):
    print(f"{workload:11} {name:9} ...", file=sys.stderr, flush=True)
    try:
        return work()
    except (Failure, subprocess.CalledProcessError, OSError, ValueError) as e:
        print(f"  failed: {e}", file=sys.stderr)
        return {"failed": str(e)}


def report(title, n, results):
    z = results.get("zephdbf", {}).get("median_s")
    for name, r in results.items():
        if "median_s" in r:
            ratio = f"{r['median_s'] / z:.2f}" if z else "-"
            print(f"{title:22} {name:9} {r['median_s']:10.3f} {n / r['median_s']:13.0f} "
                  f"{r['peak_mib']:9.1f} {ratio:>11}")
        else:
            word = "MISSING" if "missing" in r else "FAILED"
            print(f"{title:22} {name:9} {word}: {r.get('missing') or r.get('failed')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--records", type=int)
    parser.add_argument("--runs", type=int)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"))
    parser.add_argument("--json", action="append", default=[])
    args = parser.parse_args()
    n = args.records or (20000 if args.quick else 1000000)
    runs = args.runs or (3 if args.quick else 5)
    warm_up = not args.quick
    build = os.path.abspath(args.build)
    if not os.access(GNU_TIME, os.X_OK):
        raise SystemExit(f"transfer_bench: {GNU_TIME} (GNU time) is needed for peak memory")

    os.makedirs(os.path.join(build, "bench"), exist_ok=True)
    with tempfile.TemporaryDirectory(dir=os.path.join(build, "bench")) as scratch:
        base = os.path.join(scratch, "base")
        os.makedirs(base)
        worker = os.path.join(build, "zephdbf_bench_worker")
        call([worker, "zephdbf", "create", base, str(n)])
        call([os.path.join(build, "zdbf"), "--quiet", "export", os.path.join(base, "t.dbf"),
              "-o", os.path.join(base, "t.csv")])
        with open(os.path.join(base, "t.csvt"), "w") as f:
            f.write(CSVT)
        with open(os.path.join(base, "select.sql"), "w") as f:
            f.write(f".mode csv\n.headers on\n{SELECT}\n")
        if have("sqlite3"):
            call([worker, "sqlite", "create", base, str(n)])
        want = expected(build, samples(n))

        print(f"records {n}, {runs} runs{' after a warm-up' if warm_up else ''}, "
              f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
        results = {
            "export_csv": run_export(export_systems(build, base), n, want, runs, warm_up,
                                     scratch),
            "import_csv": run_import(import_systems(build, base), n, want, runs, warm_up,
                                     scratch),
        }
    print(f"\n{'workload':22} {'system':9} {'median s':>10} {'records/s':>13} {'peak MiB':>9} "
          f"{'vs zephdbf':>11}")
    report("9 export CSV", n, results["export_csv"])
    report("10 import CSV", n, results["import_csv"])
    print("\nvs zephdbf: the system's median time over zephdbf's (above 1: zephdbf is faster).")

    for path in args.json:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        merged = {}
        if os.path.exists(path):
            with open(path) as f:
                merged = json.load(f)
        merged.update(results)
        with open(path, "w") as f:
            json.dump(merged, f, indent=2)
        print(f"results: {path}")
    failed = any("failed" in r for row in results.values() for r in row.values())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
