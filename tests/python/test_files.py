"""Faults of values read from files other software wrote, and of the pandas columns."""
import datetime
import decimal
import pickle

import pytest

import zephdbf

D = decimal.Decimal


def poke(path, offset, data):
    """Overwrites bytes of record 1 at `offset` (the deletion flag is offset 0)."""
    raw = path.read_bytes()
    start = int.from_bytes(raw[8:10], "little") + offset
    path.write_bytes(raw[:start] + data + raw[start + len(data):])


@pytest.mark.parametrize("stored, value", [
    (b"  12.5", D("12.5")),   # a fraction other software left: exact, not an error
    (b"   -.5", D("-0.5")),
    (b"   12.", 12),
    (b" 12.00", 12),
    (b"   +7 ", 7),
    (b"000012", 12),
])
def test_whole_number_field_holding_other_text(tmp_path, stored, value):
    path = tmp_path / "n.dbf"
    with zephdbf.create(path, [("N", "N", 6)]) as t:
        t.append(N=1)
    poke(path, 1, stored)
    with zephdbf.open(path) as t:
        got = t[1].N
        assert got == value and type(got) is type(value)
        assert [r.N for r in t] == [value]


def test_field_names_of_any_case(tmp_path):
    path = tmp_path / "lower.dbf"
    with zephdbf.create(path, [("NAME", "C", 10), ("KEYS", "N", 3)]) as t:
        t.append(NAME="Ann", KEYS=3)
    raw = bytearray(path.read_bytes())
    raw[32:36] = b"name"  # as other software may store it
    path.write_bytes(bytes(raw))
    with zephdbf.open(path) as t:
        rec = t[1]
    assert list(rec.keys()) == ["name", "KEYS"]
    assert rec.name == rec.NAME == rec["Name"] == rec[0] == "Ann"
    assert rec.KEYS == 3 and callable(rec.keys)  # the methods stay reachable
    assert rec[-1] == 3 and rec[0:2] == ("Ann", 3)
    assert dict(rec) == {"name": "Ann", "KEYS": 3}
    back = pickle.loads(pickle.dumps(rec))
    assert back == rec and back.recno == 1 and back.name == "Ann"


def test_to_pandas_keeps_wide_whole_numbers_and_far_dates(tmp_path):
    pytest.importorskip("pandas")
    path = tmp_path / "w.dbf"
    with zephdbf.create(path, [("EXACT", "N", 20), ("HUGE", "N", 20), ("WHEN", "D")]) as t:
        t.append(EXACT=2**53 + 1, HUGE=12345678901234567890, WHEN=datetime.date(9999, 12, 31))
        t.append(EXACT=-(2**62), HUGE=1, WHEN=datetime.date(1, 1, 1))
        t.append(EXACT=0, HUGE=2)
        frame = t.to_pandas()
    assert frame.EXACT.dtype == "int64" and list(frame.EXACT) == [2**53 + 1, -(2**62), 0]
    assert frame.HUGE.dtype == "float64" and frame.HUGE.iloc[0] == 12345678901234567890.0
    assert list(frame.WHEN) == [datetime.date(9999, 12, 31), datetime.date(1, 1, 1), None]
