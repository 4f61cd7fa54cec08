"""Iteration, filters, maintenance, locks, shared appends and the pandas paths."""
import datetime
import decimal
import json
import multiprocessing
import os
import subprocess

import pytest

import zephdbf

BUILD = os.environ.get("ZEPHDBF_BUILD_DIR") or os.path.join(
    os.path.dirname(zephdbf.__file__), "..", "..")


def fill(t, n):
    for i in range(1, n + 1):
        t.append(NAME=f"name{i:03}", AMOUNT=decimal.Decimal(i) / 4, COUNT=i,
                 BORN=datetime.date(2000, 1, 1) + datetime.timedelta(days=i),
                 ACTIVE=i % 2 == 0)


def test_iteration_filters_and_columns(cust):
    fill(cust, 10)
    assert [r.recno for r in cust] == list(range(1, 11))
    picked = list(cust.records(columns=["name", "count"], where="COUNT > 7 .AND. ACTIVE"))
    assert [(r.recno, dict(r)) for r in picked] == [
        (8, {"NAME": "name008", "COUNT": 8}), (10, {"NAME": "name010", "COUNT": 10})]
    with pytest.raises(ValueError):
        list(cust.records(where="COUNT >"))


def test_iteration_across_batches(table_path):
    with zephdbf.create(table_path, [("I", "N", 6)]) as t:
        for i in range(1, 10001):
            t.append(I=i)
        assert [r.recno for r in t] == list(range(1, 10001))
        assert [r.I for r in t.records(where="I > 9995 .OR. I < 3")] == [1, 2, 9996, 9997, 9998, 9999, 10000]
        seen = []
        for r in t:  # the loop may move the table: the read goes on where it was
            seen.append(r.I)
            if r.I % 3000 == 0:
                t.update(1, I=-r.I)
        assert seen == list(range(1, 10001))


def test_pack_zap_and_sort(cust, tmp_path):
    fill(cust, 6)
    for n in (2, 4):
        cust.delete(n)
    cust.pack()
    assert [r.COUNT for r in cust] == [1, 3, 5, 6]
    cust.sort(tmp_path / "s.dbf", keys=["COUNT:desc"], for_="COUNT > 1")
    with zephdbf.open(tmp_path / "s.dbf") as s:
        assert [r.COUNT for r in s] == [6, 5, 3]
    cust.zap()
    assert len(cust) == 0


def test_locks(table_path):
    zephdbf.create(table_path, [("N", "N", 5)]).close()
    with zephdbf.open(table_path, shared=True) as a, \
            zephdbf.open(table_path, shared=True, lock_timeout=0) as b:
        a.append(N=1)
        with a.lock(1):
            with pytest.raises(zephdbf.Error):
                with b.lock(1):
                    pass
        with b.lock(1):
            b.update(1, N=2)
        with a.lock_file():
            assert a[1].N == 2


def _appender(path, worker, count):
    with zephdbf.open(path, shared=True, lock_timeout=10) as t:
        for i in range(count):
            t.append(W=worker, I=i)


def test_shared_appends_from_several_processes(table_path):
    zephdbf.create(table_path, [("W", "N", 3), ("I", "N", 6)]).close()
    ctx = multiprocessing.get_context("spawn")
    workers = [ctx.Process(target=_appender, args=(str(table_path), w, 300)) for w in range(4)]
    for p in workers:
        p.start()
    for p in workers:
        p.join()
        assert p.exitcode == 0
    with zephdbf.open(table_path) as t:
        seen = sorted((r.W, r.I) for r in t)
    assert seen == sorted((w, i) for w in range(4) for i in range(300))


def test_to_pandas_matches_the_cli_export(cust, table_path):
    pandas = pytest.importorskip("pandas")
    fill(cust, 5)
    cust.append(NAME="blank")
    cust.close()
    with zephdbf.open(table_path) as t:
        frame = t.to_pandas()
    assert list(frame.index) == list(range(1, 7))
    out = subprocess.run([os.path.join(BUILD, "zdbf"), "export", str(table_path),
                          "--format", "jsonl"], check=True, capture_output=True, text=True)
    rows = [json.loads(line) for line in out.stdout.splitlines()]
    for recno, row in enumerate(rows, start=1):
        got = frame.loc[recno]
        assert got.NAME == row["NAME"]
        assert (pandas.isna(got.AMOUNT) and row["AMOUNT"] is None) or \
            float(got.AMOUNT) == row["AMOUNT"]
        born = None if pandas.isna(got.BORN) else got.BORN.date().isoformat()
        assert born == row["BORN"]
        assert got.ACTIVE == row["ACTIVE"]


def test_from_pandas_round_trip(tmp_path):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({
        "name": ["a", "bb", None],
        "n": [1, 22, 333],
        "x": [0.5, None, 2.25],
        "when": pandas.to_datetime(["2024-01-31", None, "1999-12-31"]),
        "ok": [True, False, True],
    })
    with zephdbf.from_pandas(frame, tmp_path / "f.dbf") as t:
        back = t.to_pandas()
    assert list(back.columns) == ["NAME", "N", "X", "WHEN", "OK"]
    assert list(back.NAME) == ["a", "bb", ""]
    assert list(back.N) == [1, 22, 333]
    assert back.X.isna().tolist() == [False, True, False]
    assert back.WHEN.iloc[0] == pandas.Timestamp("2024-01-31") and pandas.isna(back.WHEN.iloc[1])
    assert list(back.OK) == [True, False, True]


def test_warnings_reach_python(table_path):
    with zephdbf.create(table_path, [("N", "N", 5)]) as t:
        t.append(N=1)
    with table_path.open("r+b") as f:  # the header claims five records
        f.seek(4)
        f.write((5).to_bytes(4, "little"))
    with pytest.warns(zephdbf.TableWarning, match="cust.dbf"):
        with zephdbf.open(table_path, readonly=True) as t:
            assert len(t) == 1
