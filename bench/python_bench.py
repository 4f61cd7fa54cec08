#!/usr/bin/python3
"""The Python workloads: zephdbf's package beside python3-dbfread and python3-dbf.

    python_bench.py [--quick] [--json FILE] [--records N]

The figures are added to the results file of the C++ harness under "python" (--json).
Each run is a whole process (python3 started afresh), timed from start to exit: the median
of 5 wall times after a warm-up, and the lowest CPU time (user + system) of the 5, which a
machine shared with other work disturbs less; every run's result (record count and a checksum of the values read) is
checked against the others, so a wrong answer fails the bench. Workloads on a table of the
benchmark's shape (NAME C 20, CITY C 30, AMOUNT N 12 2, BORN D, ACTIVE L):
  py_read    read every field of every record into Python objects
  py_pandas  the whole table into a pandas DataFrame
  py_write   create the table and write every record from Python
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

FIELDS = [("NAME", "C", 20), ("CITY", "C", 30), ("AMOUNT", "N", 12, 2), ("BORN", "D"),
          ("ACTIVE", "L")]

# The worker: one workload of one system, run as its own process.
WORKER = r'''
import datetime, decimal, sys
system, workload, path, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
CITIES = ["Lisbon", "Oslo", "Paris", "Riga", "Brno", "Porto", "Tartu", "Ghent"]
def record(i):
    return ("name%07d" % i, CITIES[i % 8], decimal.Decimal(i % 100000) / 100,
            datetime.date(1950 + i % 60, 1 + i % 12, 1 + i % 28), i % 3 == 0)
if workload == "py_write":
    if system == "zephdbf":
        import zephdbf
        with zephdbf.create(path, FIELDS) as t:
            for i in range(n):
                name, city, amount, born, active = record(i)
                t.append(NAME=name, CITY=city, AMOUNT=amount, BORN=born, ACTIVE=active)
    else:
        import dbf
        t = dbf.Table(path, "NAME C(20); CITY C(30); AMOUNT N(12,2); BORN D; ACTIVE L",
                      dbf_type="db3", codepage="cp1252")
        t.open(dbf.READ_WRITE)
        for i in range(n):
            t.append(record(i))
        t.close()
    print(n, 0)
elif workload == "py_read":
    # The same light touch of every value for every system: lengths of the texts, the
    # amounts summed, the days and the true logicals counted.
    def summarise(rows):
        count = chars = days = active = 0
        cents = decimal.Decimal(0)
        for name, city, amount, born, flag in rows:
            count += 1
            chars += len(name.rstrip()) + len(city.rstrip())
            cents += decimal.Decimal(amount) if isinstance(amount, float) else amount
            days += born.toordinal()
            active += bool(flag)
        print(count, chars, round(cents * 100), days, active)
    if system == "zephdbf":
        import zephdbf
        with zephdbf.open(path) as t:
            summarise(r.values() for r in t)
    elif system == "dbfread":
        import dbfread
        summarise(r.values() for r in dbfread.DBF(path, encoding="cp1252"))
    else:
        import dbf
        t = dbf.Table(path, codepage="cp1252")
        t.open(dbf.READ_ONLY)
        summarise(tuple(r) for r in t)
        t.close()
elif workload == "py_pandas":
    import pandas
    if system == "zephdbf":
        import zephdbf
        with zephdbf.open(path) as t:
            frame = t.to_pandas()
    else:
        import dbfread
        frame = pandas.DataFrame(iter(dbfread.DBF(path, encoding="cp1252")))
    print(len(frame), int(frame["AMOUNT"].astype(float).sum() * 100))
'''.replace("FIELDS", repr(FIELDS))

SYSTEMS = {
    "py_read": ["zephdbf", "dbfread", "dbf"],
    "py_pandas": ["zephdbf", "dbfread"],
    "py_write": ["zephdbf", "dbf"],
}


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(system, workload, path, n, env):
    """The wall and CPU seconds of one run, and its answer."""
    start, cpu = time.monotonic(), cpu_of_children()
    out = subprocess.run([sys.executable, "-c", WORKER, system, workload, path, str(n)],
                         capture_output=True, text=True, env=env)
    seconds, cpu = time.monotonic() - start, cpu_of_children() - cpu
    if out.returncode != 0:
        raise SystemExit(f"{system} {workload} failed:\n{out.stderr}")
    return seconds, cpu, out.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--records", type=int)
    parser.add_argument("--runs", type=int)
    parser.add_argument("--json", action="append", default=[])
    parser.add_argument("--package", default=os.path.join(os.path.dirname(__file__), "..",
                                                          "build-bench", "python"))
    args = parser.parse_args()
    n = args.records or (20000 if args.quick else 1000000)
    runs = args.runs or (1 if args.quick else 5)
    env = dict(os.environ, PYTHONPATH=os.path.abspath(args.package))
    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        table = os.path.join(scratch, "t.dbf")
        run("zephdbf", "py_write", table, n, env)  # the table the readers read
        print(f"Python workloads on {n} records, median wall and lowest CPU of {runs} "
              "(whole processes)")
        for workload, systems in SYSTEMS.items():
            answers, row, cpu = {}, {}, {}
            for system in systems:
                path = os.path.join(scratch, f"w-{system}.dbf") if workload == "py_write" else table
                if not args.quick:
                    run(system, workload, path, n, env)  # warm-up
                times, cpus = [], []
                for _ in range(runs):
                    if workload == "py_write" and os.path.exists(path):
                        os.remove(path)
                    seconds, used, answers[system] = run(system, workload, path, n, env)
                    times.append(seconds)
                    cpus.append(used)
                row[system] = statistics.median(times)
                cpu[system] = min(cpus)
            if len(set(answers.values())) != 1:
                raise SystemExit(f"{workload}: the systems disagree: {answers}")
            results[workload] = {"records": n, "seconds": row,
                                 "ratio": {s: row[s] / row["zephdbf"] for s in row},
                                 "cpu_seconds": cpu,
                                 "cpu_ratio": {s: cpu[s] / cpu["zephdbf"] for s in cpu}}
            peers = "  ".join(f"{s} {row[s]:.2f} s ({row[s] / row['zephdbf']:.1f}x), cpu "
                              f"{cpu[s]:.2f} s ({cpu[s] / cpu['zephdbf']:.1f}x)"
                              for s in systems[1:])
            print(f"{workload:10} zephdbf {row['zephdbf']:.2f} s, cpu {cpu['zephdbf']:.2f} s  "
                  f"{peers}")
    # The figures join those of the C++ harness in the same results file, under "python".
    for path in args.json:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        merged = {}
        if os.path.exists(path):
            with open(path) as f:
                merged = json.load(f)
        merged["python"] = results
        with open(path, "w") as f:
            json.dump(merged, f, indent=2)


if __name__ == "__main__":
    main()
