"""Tables written from Python read the same in dbfread and python3-dbf."""
import datetime
import decimal

import pytest

import zephdbf


def test_peers_read_what_python_wrote(tmp_path):
    dbfread = pytest.importorskip("dbfread")
    dbf = pytest.importorskip("dbf")
    path = tmp_path / "peer.dbf"
    rows = [
        dict(NAME="Zoë", AMOUNT=decimal.Decimal("12.50"), BORN=datetime.date(1980, 2, 29),
             ACTIVE=True, NOTES="a memo\nof two lines"),
        dict(NAME="Ann", AMOUNT=decimal.Decimal("-3.25"), BORN=None, ACTIVE=False, NOTES=""),
    ]
    with zephdbf.create(path, [("NAME", "C", 10), ("AMOUNT", "N", 10, 2), ("BORN", "D"),
                               ("ACTIVE", "L"), ("NOTES", "M")]) as t:
        for r in rows:
            t.append(r)
    read = list(dbfread.DBF(str(path), encoding="cp1252"))
    assert [r["NAME"] for r in read] == ["Zoë", "Ann"]
    assert [decimal.Decimal(str(r["AMOUNT"])) for r in read] == [r["AMOUNT"] for r in rows]
    assert [r["BORN"] for r in read] == [r["BORN"] for r in rows]
    assert [r["ACTIVE"] for r in read] == [True, False]
    assert read[0]["NOTES"] == rows[0]["NOTES"]
    table = dbf.Table(str(path), codepage="cp1252")
    table.open()
    try:
        assert [rec.name.strip() for rec in table] == ["Zoë", "Ann"]
        assert [rec.amount for rec in table] == [12.5, -3.25]
    finally:
        table.close()
