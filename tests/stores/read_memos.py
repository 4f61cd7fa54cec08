"""Prints the memo texts of a table as one peer reader sees them: one line per record,
the hex of the text's bytes in the table's code page. Usage: read_memos.py READER TABLE FIELD"""
import sys

reader, path, field = sys.argv[1], sys.argv[2], sys.argv[3]
if reader == "dbfread":
    import dbfread

    for record in dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict"):
        text = record[field] or ""
        print(text.encode("cp1252").hex())
else:
    import dbf

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    for record in table:
        text = record[field.lower()] or ""
        print(text.encode("cp1252").hex())
    table.close()
