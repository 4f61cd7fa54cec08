"""Prints a table as one peer reader sees it: the structure, then one JSON line per record
with the values in a neutral form (text stripped of trailing spaces, numbers, dates as
YYYY-MM-DD or null, logicals, and the deletion flag). Usage: read_peer.py READER TABLE"""
import datetime
import json
import sys


def plain(value):
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, str):
        return value.rstrip(" ")
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    return str(value)  # a reader's own kinds


reader, path = sys.argv[1], sys.argv[2]
if reader == "dbfread":
    import dbfread

    table = dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict",
                        load=True, ignore_missing_memofile=False)
    print(json.dumps([[f.name, f.type, f.length, f.decimal_count] for f in table.fields]))
    memos = {f.name for f in table.fields if f.type == "M"}

    def row(record, deleted):
        # An empty memo is no memo to this reader.
        values = {k: "" if k in memos and v is None else plain(v) for k, v in record.items()}
        return json.dumps(values | {"_deleted": deleted})

    for record in table.records:
        print(row(record, False))
    for record in table.deleted:
        print(row(record, True))
else:
    import dbf

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    names = table.field_names
    structure = []
    for n in names:
        kind, length, decimals = table.field_info(n)[:3]
        structure.append([n.upper(), chr(kind) if isinstance(kind, int) else str(kind),
                          length, decimals])
    print(json.dumps(structure))
    for record in table:
        row = {}
        for n in names:
            v = record[n]
            if v is None or (hasattr(v, "__class__") and v.__class__.__name__ == "Date"
                             and not v):
                row[n.upper()] = None
            elif v.__class__.__name__ == "Date":
                row[n.upper()] = v.strftime("%Y-%m-%d")
            elif v.__class__.__name__ == "Logical":
                row[n.upper()] = bool(v)
            else:
                row[n.upper()] = plain(v)
        row["_deleted"] = dbf.is_deleted(record)
        print(json.dumps(row))
    table.close()
