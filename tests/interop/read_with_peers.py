"""Prints every record of a table as one peer reader sees it, one JSON object a line:
"_deleted", then each field in a neutral form (text without trailing spaces, numbers as
numbers, dates as YYYY-MM-DD, logicals as true/false; null for a blank number, date or
logical). Each reader finds the code page from the table's language byte on its own.
Usage: read_with_peers.py dbfread|dbf|ogrinfo TABLE"""
import datetime
import json
import subprocess
import sys


def plain(value):
    if value is None:
        return None
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, str):
        return value.rstrip(" ")
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return float(value)
    kind = value.__class__.__name__
    if kind == "Date":  # python3-dbf's own date; a blank one is false
        return value.strftime("%Y-%m-%d") if value else None
    if kind == "Logical":
        return None if value is None or str(value) == "?" else bool(value)
    return str(value)


def with_dbfread(path):
    import dbfread

    table = dbfread.DBF(path, char_decode_errors="strict", ignore_missing_memofile=False)
    memos = {f.name for f in table.fields if f.type == "M"}
    for deleted, records in ((False, table.records), (True, table.deleted)):
        for record in records:
            # A memo field with no block is no memo to this reader.
            row = {"_deleted": deleted}
            row |= {k: "" if k in memos and v is None else plain(v) for k, v in record.items()}
            print(json.dumps(row, ensure_ascii=False))


def with_dbf(path):
    import dbf

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        for record in table:
            row = {"_deleted": bool(dbf.is_deleted(record))}
            for name in table.field_names:
                value = record[name]
                if value is dbf.Unknown or value is dbf.NullDate:
                    value = None
                row[name.upper()] = plain(value)
            print(json.dumps(row, ensure_ascii=False))
    finally:
        table.close()


def logical_text(text):
    return text in ("T", "t", "Y", "y")


def with_ogrinfo(path):
    # ogrinfo leaves out records marked deleted and shows a memo field's block number.
    out = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], check=True,
                         capture_output=True, text=True, encoding="utf-8").stdout
    row = None
    for line in out.splitlines():
        if line.startswith("OGRFeature("):
            if row is not None:
                print(json.dumps(row, ensure_ascii=False))
            row = {"_deleted": False}
            continue
        if row is None or not line.startswith("  ") or " = " not in line:
            continue
        left, text = line.strip().split(" = ", 1)
        name, kind = left.split(" (", 1)
        kind = kind.rstrip(")")
        if text == "(null)":
            value = None
        elif kind in ("Real", "Integer", "Integer64"):
            value = float(text)
        elif kind == "Date":
            value = text.replace("/", "-")
        else:
            value = text.rstrip(" ")
        row[name] = value
    if row is not None:
        print(json.dumps(row, ensure_ascii=False))


{"dbfread": with_dbfread, "dbf": with_dbf, "ogrinfo": with_ogrinfo}[sys.argv[1]](sys.argv[2])
