"""The kinds of the other layouts through Python: a peer's file read as the peer reads it,
and every kind and null written from Python read back, also by the peer and after a sort."""
import base64
import datetime
import decimal
import json
import os
import struct

import pytest

import zephdbf

D = decimal.Decimal
FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "other")


def plain(value):
    """A value as the fixture's JSON writes it."""
    if isinstance(value, datetime.datetime):
        return value.isoformat(timespec="milliseconds")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, bytes):
        return base64.b64encode(value).decode()
    if isinstance(value, D):
        return f"{value:.4f}" if value.as_tuple().exponent == -4 else float(value)
    return value


@pytest.mark.parametrize("name", ["EXTENDED", "FPTMEMO"])
def test_peer_tables_read_as_the_peer_reads_them(name):
    with open(os.path.join(FIXTURES, name + ".json")) as f:
        expected = json.load(f)
    with zephdbf.open(os.path.join(FIXTURES, name + ".DBF"), readonly=True) as t:
        assert [list(f) for f in t.fields] == expected["fields"]
        got = [{k: plain(v) for k, v in dict(r).items()} for r in t]
    assert got == expected["rows"]


FIELDS = [("COUNT", "I", 4, 0, True), ("RATIO", "B", 8, 0, True), ("PRICE", "Y", 8, 0, True),
          ("STAMP", "T", 8, 0, True), ("TITLE", "V", 20, 0, True), ("RAW", "Q", 10, 0, True),
          ("PHOTO", "G", 4, 0, True), ("NOTES", "M", 4, 0, True), ("NAME", "C", 8, 0, True),
          ("AMOUNT", "N", 8, 2, True), ("DAY", "D", 8, 0, True), ("OK", "L", 1, 0, True)]
FULL = dict(COUNT=-7, RATIO=0.1, PRICE=D("-12.3456"),
            STAMP=datetime.datetime(2024, 2, 29, 23, 59, 58, 123000), TITLE="Zoë short",
            RAW=b"\x00\xff", PHOTO=b"\x1a\x00GIF", NOTES="two\nlines", NAME="Ann",
            AMOUNT=D("0.00"), DAY=datetime.date(2000, 1, 1), OK=False)


def test_every_kind_and_null_round_trips(tmp_path):
    path = tmp_path / "x.dbf"
    with zephdbf.create(path, FIELDS, layout="extended") as t:
        assert all(f.nullable for f in t.fields)
        t.append(FULL)
        t.append()  # every field null
        t.append(NAME="Bo", COUNT=3)
        t.sort(tmp_path / "s.dbf", keys=["NAME"])
    # A null field's bytes need not be blank in other software's files: the flag decides.
    raw = bytearray(path.read_bytes())
    header, size = int.from_bytes(raw[8:10], "little"), int.from_bytes(raw[10:12], "little")
    at = header + size + 1 + sum(f[2] for f in FIELDS[:FIELDS.index(FIELDS[-3])])
    raw[at:at + 8] = b"    1.00"
    path.write_bytes(bytes(raw))
    with zephdbf.open(path) as t:
        assert dict(t[1]) == FULL
        assert set(dict(t[2]).values()) == {None}
        assert (t[3].COUNT, t[3].PRICE, t[3].NAME) == (3, None, "Bo")
        frame = t.to_pandas() if _has("pandas") else None
    with zephdbf.open(tmp_path / "s.dbf") as s:  # the sort keeps the layout
        assert [r.NAME for r in s] == [None, "Ann", "Bo"] and dict(s[2]) == FULL
    if frame is not None:
        assert frame.COUNT.tolist()[0] == -7 and frame.STAMP.iloc[0] == FULL["STAMP"]
        assert frame.AMOUNT.isna().tolist() == [False, True, True]
        assert frame.DAY.isna().tolist() == [False, True, True]
        assert frame.OK.tolist() == [False, None, None]


def test_peer_reads_every_kind_python_wrote(tmp_path):
    dbf = pytest.importorskip("dbf")
    path = tmp_path / "p.dbf"
    # Without V and Q, whose tables (version 0x32) the peer does not open.
    fields = [f for f in FIELDS if f[1] not in "VQ"]
    with zephdbf.create(path, fields, layout="extended") as t:
        t.append({k: v for k, v in FULL.items() if k not in ("TITLE", "RAW")})
        t.append()
    table = dbf.Table(str(path))
    table.open()
    try:
        full, empty = table[0], table[1]
        assert (full.count, full.ratio, full.price, full.photo, full.notes, full.name.strip()) == (
            -7, 0.1, D("-12.3456"), b"\x1a\x00GIF", "two\nlines", "Ann")
        assert full.stamp == FULL["STAMP"]
        assert all(empty[f[0].lower()] is dbf.Null for f in fields)
    finally:
        table.close()


def test_values_a_kind_cannot_take_raise(tmp_path):
    with zephdbf.create(tmp_path / "x.dbf", FIELDS, layout="extended") as t:
        for bad in (dict(COUNT=1.5), dict(COUNT=2**40), dict(RAW="text"), dict(STAMP=3)):
            with pytest.raises((TypeError, ValueError, zephdbf.Error)):
                t.append(bad)
        assert len(t) == 0
    with pytest.raises(ValueError):
        zephdbf.create(tmp_path / "y.dbf", FIELDS, layout="sideways")


def _has(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


@pytest.mark.parametrize("layout,kept", [("fpt", True), ("standard", False)])
def test_memo_texts_of_any_byte_where_the_memo_file_gives_their_length(tmp_path, layout, kept):
    text = "p\x00q\x1ar"
    with zephdbf.create(tmp_path / "m.dbf", [("NAME", "C", 4), ("NOTES", "M")],
                        layout=layout) as t:
        t.append(NAME="a")
        if kept:
            t.update(1, NOTES=text)
            t.append(NAME="b", NOTES=text)
            assert [r.NOTES for r in t] == [text, text]
        else:
            for write in (lambda: t.update(1, NOTES=text), lambda: t.append(NOTES=text)):
                with pytest.raises(zephdbf.Error, match="0x00"):
                    write()
            assert [r.NOTES for r in t] == [""]


def _level7(v):
    """A 4-byte integer in the level-7 form: big-endian with the sign bit flipped."""
    return struct.pack(">I", (v & 0xFFFFFFFF) ^ 0x80000000)


def _level7_double(x):
    bits = struct.unpack(">Q", struct.pack(">d", x))[0]
    bits = bits | 1 << 63 if bits >> 63 == 0 else ~bits & (1 << 64) - 1
    return struct.pack(">Q", bits)


def test_level7_tables_are_read_and_opened_read_only(tmp_path):
    fields = [(b"NAME", b"C", 6), (b"CNT", b"I", 4), (b"ID", b"+", 4), (b"STAMP", b"@", 8),
              (b"AMOUNT", b"O", 8)]
    records = [b" Ann   " + _level7(-5) + _level7(1) + _level7(2460341) + _level7(47655678)
               + _level7_double(-2.25),
               b" " + b" " * 6 + bytes(24)]
    header_length = 68 + 48 * len(fields) + 1
    head = bytearray(68)
    head[0] = 0x04
    head[4:12] = struct.pack("<IHH", len(records), header_length, 1 + 6 + 4 + 4 + 8 + 8)
    descriptors = b"".join(name.ljust(32, b"\0") + kind + bytes([width]) + bytes(14)
                           for name, kind, width in fields)
    path = tmp_path / "l7.dbf"
    path.write_bytes(bytes(head) + descriptors + b"\r" + b"".join(records) + b"\x1a")
    with zephdbf.open(path, readonly=True) as t:
        rows = [dict(r) for r in t]
    assert rows == [dict(NAME="Ann", CNT=-5, ID=1, AMOUNT=-2.25,
                         STAMP=datetime.datetime(2024, 1, 31, 13, 14, 15, 678000)),
                    dict(NAME="", CNT=None, ID=None, AMOUNT=None, STAMP=None)]
    with pytest.raises(zephdbf.Error, match="level 7"):
        zephdbf.open(path)


def test_autoincrement_fields_take_their_values_from_the_table(tmp_path):
    path = tmp_path / "a.dbf"
    zephdbf.create(path, [("NAME", "C", 5), ("CNT", "I")], layout="extended").close()
    data = bytearray(path.read_bytes())
    data[0] = 0x31
    data[64 + 18] = 0x0C  # CNT's descriptor: autoincrement, next 40, step 2
    data[64 + 19 : 64 + 24] = struct.pack("<IB", 40, 2)
    path.write_bytes(bytes(data))
    with zephdbf.open(path) as t:
        t.append(NAME="a")
        with pytest.warns(zephdbf.TableWarning, match="CNT is an autoincrement field"):
            t.append(NAME="b", CNT=7)
        assert [r.CNT for r in t.records()] == [40, 42]
    assert struct.unpack("<I", path.read_bytes()[64 + 19 : 64 + 23])[0] == 44
