"""Prints every record of a table of another layout as a peer reader sees it, one JSON object
a line, in the convention of zdbf's JSON export: text without trailing spaces, numbers as
numbers, Y as its text with four decimals, D as YYYY-MM-DD, T as YYYY-MM-DDTHH:MM:SS.mmm,
blobs base64, null for null (python3-dbf) and for blank dates and logicals.
Usage: read_other_layouts.py dbf|dbfread TABLE"""
import base64
import datetime
import decimal
import json
import sys


def plain(value):
    if value is None:
        return None
    if isinstance(value, decimal.Decimal):
        return "%.4f" % value
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (value.microsecond // 1000)
    if isinstance(value, datetime.date):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(bytes(value)).decode()
    if isinstance(value, str):
        return value.rstrip(" ")
    if isinstance(value, (bool, int, float)):
        return value
    kind = value.__class__.__name__
    if kind in ("Date", "DateTime"):
        return plain(value._date if kind == "Date" else value._datetime) if value else None
    if kind == "Logical":
        return None if str(value) == "?" else bool(value)
    if kind == "NullType":
        return None
    return str(value)


def with_dbf(path):
    import dbf

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        for record in table:
            print(json.dumps({n.upper(): plain(record[n]) for n in table.field_names},
                             ensure_ascii=False))
    finally:
        table.close()


def with_dbfread(path):
    import dbfread

    # dbfread shows the null flags field as bytes of its own and knows no nulls; a memo or
    # blob field that names no block is no value to it.
    table = dbfread.DBF(path, char_decode_errors="strict")
    blobs = {f.name for f in table.fields if f.type in "MGPB" and f.length in (4, 10)}
    for record in table:
        print(json.dumps({k: "" if k in blobs and v is None else plain(v)
                          for k, v in record.items() if k.upper() != "_NULLFLAGS"},
                         ensure_ascii=False))


if __name__ == "__main__":
    {"dbf": with_dbf, "dbfread": with_dbfread}[sys.argv[1]](sys.argv[2])
