"""Every type and its blank round-trips through Python; errors carry the driver's codes."""
import datetime
import decimal

import pytest

import zephdbf

D = decimal.Decimal


def test_every_type_and_blank_round_trips(cust, table_path):
    full = dict(NAME="Bjørn", AMOUNT=D("1234.56"), COUNT=42, RATIO=0.125,
                BORN=datetime.date(1991, 4, 1), ACTIVE=True, NOTES="line 1\nline 2",
                PHOTO=b"\x00\x01bytes\xff")
    assert cust.append(full) == 1
    assert cust.append() == 2  # every field blank
    cust.close()
    with zephdbf.open(table_path) as t:
        assert len(t) == 2
        assert dict(t[1]) == full
        blank = t[2]
        assert blank.NAME == "" and blank.NOTES == ""
        for name in ("AMOUNT", "COUNT", "RATIO", "BORN", "ACTIVE", "PHOTO"):
            assert blank[name] is None, name


@pytest.mark.parametrize("given, stored", [
    ("1.005", D("1.01")),           # half away from zero on the decimal digits
    (1.005, D("1.01")),             # a float goes as its shortest text
    (D("0.285"), D("0.29")),
    ("-0.125", D("-0.13")),
    (7, D("7.00")),
    ("1.5e3", D("1500.00")),
])
def test_numbers_go_as_decimal_text(cust, given, stored):
    cust.append(AMOUNT=given)
    assert cust[1].AMOUNT == stored


def test_wide_integer_is_exact(tmp_path):
    with zephdbf.create(tmp_path / "w.dbf", [("BIG", "N", 20)]) as t:
        t.append(BIG=12345678901234567890)
        assert t[1].BIG == 12345678901234567890


def test_record_access(cust):
    cust.append(NAME="Ann", COUNT=1)
    rec = cust[1]
    assert rec.recno == 1 and rec.deleted is False
    assert rec.name == rec["NAME"] == rec[0] == "Ann"
    assert list(rec.keys())[:3] == ["NAME", "AMOUNT", "COUNT"]
    with pytest.raises(AttributeError):
        rec.NOPE
    cust.delete(1)
    assert cust[1].deleted is True
    cust.recall(1)
    assert cust[1].deleted is False


def test_errors_carry_codes(tmp_path):
    with pytest.raises(zephdbf.Error) as info:
        zephdbf.open(tmp_path / "missing.dbf")
    e = info.value
    assert e.subcode == 1101 and e.oserror != 0
    assert e.filename.endswith("missing.dbf")


def test_bad_values_raise_and_leave_nothing(cust):
    cust.append(NAME="kept", COUNT=1)
    with pytest.raises((TypeError, zephdbf.Error)):
        cust.append(NAME="half", ACTIVE="yes please")
    with pytest.raises((ValueError, zephdbf.Error)):
        cust.append(NAME="x" * 21)
    with pytest.raises((ValueError, zephdbf.Error)):
        cust.update(1, NAME="changed", COUNT="many")
    assert len(cust) == 1
    assert (cust[1].NAME, cust[1].COUNT) == ("kept", 1)
    with pytest.raises(KeyError):
        cust.records(columns=["NOPE"]).__next__()


def test_repeated_and_distinct_texts_read_back_exactly(tmp_path):
    # Few distinct texts (shared objects) beside distinct ones (past the point where a
    # column stops sharing), non-ASCII, empty and longer texts among them.
    few = ["Oslo", "Oslo2", "", "Bjørn", "x" * 40, "2olsO", "Riga"]
    rows = [(few[i % len(few)], f"n{i}") for i in range(6000)]
    with zephdbf.create(tmp_path / "t.dbf", [("CITY", "C", 40), ("NAME", "C", 10)]) as t:
        for city, name in rows:
            t.append(CITY=city, NAME=name)
        assert [(r.CITY, r.NAME) for r in t] == rows
        pytest.importorskip("pandas")
        frame = t.to_pandas()
        assert list(zip(frame.CITY, frame.NAME)) == rows


def test_shared_values_differing_in_one_byte_stay_apart(tmp_path):
    # Repeated values of every width a column shares, each differing from the others in one
    # byte: at the start, inside and at the end of the field.
    widths = [1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32]

    def value(width, i):
        k = i % (width + 1)  # k == width: the value without a changed byte
        return "".join("b" if at == k else "a" for at in range(width))

    fields = [(f"C{w}", "C", w) for w in widths]
    with zephdbf.create(tmp_path / "t.dbf", fields) as t:
        for i in range(5000):
            t.append({f"C{w}": value(w, i) for w in widths})
        for rec in t:
            assert rec.values() == [value(w, rec.recno - 1) for w in widths], rec.recno


def test_decimals_as_float(cust):
    cust.append(AMOUNT=D("1234.56"), COUNT=7)
    cust.append()
    got = [(r.AMOUNT, r.COUNT) for r in cust.records(decimals="float")]
    assert got == [(1234.56, 7), (None, None)] and type(got[0][0]) is float
    with pytest.raises(ValueError):
        cust.records(decimals="double")


def test_long_numbers_keep_every_digit(tmp_path):
    digits = "-" + "9" * 35 + ".25"  # past the 28 digits of decimal's default context
    with zephdbf.create(tmp_path / "l.dbf", [("X", "N", 40, 2)]) as t:
        t.append(X=digits)
        assert str(t[1].X) == digits and str(next(iter(t)).X) == digits
