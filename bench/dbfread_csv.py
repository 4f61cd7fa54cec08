#!/usr/bin/python3
"""A table to CSV the way a Python program does it with python3-dbfread and the csv module.

    dbfread_csv.py TABLE.dbf OUT.csv
"""
import csv
import sys

from dbfread import DBF

table = DBF(sys.argv[1])
with open(sys.argv[2], "w", newline="") as out:
    writer = csv.writer(out)
    writer.writerow(table.field_names)
    for record in table:
        writer.writerow(record.values())
