"""Read and write dBASE-style tables (DBF, DBT memo files, object stores) from Python.

    import zephdbf
    with zephdbf.create("cust.dbf", [("NAME", "C", 20), ("AMOUNT", "N", 12, 2)]) as t:
        t.append(NAME="Ann", AMOUNT="12.50")
    with zephdbf.open("cust.dbf") as t:
        for rec in t:
            print(rec.recno, rec.NAME, rec["AMOUNT"], dict(rec))

Values are Python types: C and M str (trailing spaces of C removed); N without decimals
int (a fraction other software left in such a field comes as decimal.Decimal), N with
decimals decimal.Decimal (exact: the digits as stored); F float; D datetime.date; L bool;
O bytes. A blank N, F, D, L or O is None (and so is a date that is no valid date). Numbers may be given as
int, float, decimal.Decimal or decimal text; they are stored digit for digit, never through
binary floating point (a float goes as its shortest exact text).

Tables of the extended layout add I int, B float, Y decimal.Decimal (four places), T
datetime.datetime, V str, Q G P bytes, and None for a field its null flag marks.

Errors of the driver raise zephdbf.Error with the attributes subcode, gencode, oserror,
filename and operation.
"""

import warnings as _warnings
from contextlib import contextmanager

from . import _zephdbf
from ._zephdbf import Error, Record

__all__ = ["open", "create", "from_pandas", "Table", "Record", "Field", "Error", "TableWarning"]


class TableWarning(UserWarning):
    """Something is off in a table that is still readable (issued with warnings.warn)."""


def _emit():
    """Hands the library's pending warnings to Python's warnings machinery."""
    for file, text in _zephdbf.take_warnings():
        _warnings.warn(f"{file}: {text}", TableWarning, stacklevel=3)

_BATCH = 4096


class Field(tuple):
    """A field of a table: (name, type, length, decimals), also as attributes, and whether
    it may hold null (fields of the extended layout)."""

    def __new__(cls, name, type, length, decimals, nullable=False):
        field = super().__new__(cls, (name, type, length, decimals))
        field.nullable = nullable
        return field

    name = property(lambda self: self[0])
    type = property(lambda self: self[1])
    length = property(lambda self: self[2])
    decimals = property(lambda self: self[3])

    def __repr__(self):
        null = ", nullable=True" if self.nullable else ""
        return f"Field({self[0]!r}, {self[1]!r}, {self[2]}, {self[3]}{null})"


class Table:
    """An open table; a context manager that closes it."""

    def __init__(self, native):
        self._native = native
        self.fields = [Field(*f) for f in native.fields()]
        _emit()

    # -- life --
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._native.close()

    @property
    def closed(self):
        return self._native.closed

    @property
    def path(self):
        return self._native.path()

    @property
    def codepage(self):
        return self._native.codepage()

    # -- reading --
    def __len__(self):
        return len(self._native)

    def __getitem__(self, recno):
        """Record `recno` (1 to len(table)) with every field."""
        return self._native.record(recno)

    def records(self, columns=None, where=None, decimals="decimal"):
        """Iterates over the records in file order: only the fields named in `columns`, only
        those that match the filter expression `where` (the grammar of zdbf's --for).
        decimals="float" gives N fields with decimals as float (the nearest double) rather
        than decimal.Decimal: several times cheaper, for readers that need no exact digits."""
        if decimals not in ("decimal", "float"):
            raise ValueError(f"decimals is 'decimal' or 'float', not {decimals!r}")
        native = self._native
        reader = native.reader(native.columns(columns), decimals == "float")
        condition = native.compile(where) if where else None

        def fetch(start):
            batch = native.batch(start, _BATCH, reader, condition)
            _emit()
            return batch

        return _zephdbf.Batches(fetch, 1)

    def __iter__(self):
        return self.records()

    def to_pandas(self, columns=None, where=None):
        """The records as a pandas.DataFrame indexed by record number: C and M object
        columns of str; N and F float64 (NaN for blanks), N without decimals int64 when
        every value is a whole number that fits (none blank); D datetime64[ns] (NaT for
        blanks; a column with a date outside 1677-09-22..2262-04-11, which datetime64[ns]
        cannot hold, is object, datetime.date/None); L bool, or object (True/False/None)
        when some are blank; O object (bytes/None). The kinds of the extended layout are
        object columns of their Python values (None for null)."""
        import pandas

        indexes = self._native.columns(columns)
        condition = self._native.compile(where) if where else None
        arrays = self._native.column_arrays(indexes, condition)
        _emit()
        recnos = arrays.pop("_recno")
        for i in indexes:
            if self.fields[i].type == "D":
                arrays[self.fields[i].name] = _dates(arrays[self.fields[i].name])
        # The columns are fresh arrays: the frame may keep them as they are.
        frame = pandas.DataFrame(arrays, index=pandas.Index(recnos, name="recno"), copy=False)
        return frame if len(frame.columns) else frame.reindex(columns=[])

    # -- writing --
    def append(self, values=None, **named):
        """Appends one record with the values given (a dict and/or keywords); returns its
        record number."""
        merged = dict(values or {})
        merged.update(named)
        recno = self._native.append(merged)
        _emit()
        return recno

    def update(self, recno, values=None, **named):
        merged = dict(values or {})
        merged.update(named)
        self._native.update(recno, merged)
        _emit()

    def delete(self, recno):
        self._native.mark(recno, True)

    def recall(self, recno):
        self._native.mark(recno, False)

    def pack(self):
        self._native.pack()
        _emit()

    def zap(self):
        self._native.zap()
        _emit()

    def flush(self):
        self._native.flush()

    def sort(self, dst, keys, for_=None):
        """Writes the records in key order into a new table `dst` of this structure.
        A key is a field name, optionally with ":desc" and/or ":nocase"."""
        parsed = []
        for key in keys:
            name, *flags = key.split(":")
            unknown = set(flags) - {"desc", "nocase"}
            if unknown:
                raise ValueError(f"unknown sort flag {sorted(unknown)[0]!r} in {key!r}")
            parsed.append((name, "desc" in flags, "nocase" in flags))
        condition = self._native.compile(for_) if for_ else None
        self._native.sort(str(dst), parsed, condition)
        _emit()

    # -- shared use --
    @contextmanager
    def lock(self, recno):
        """Holds the lock of record `recno` for the block (raises Error when refused)."""
        if not self._native.lock_record(recno):
            raise Error(f"the lock of record {recno} of {self.path} was refused")
        try:
            yield self
        finally:
            self._native.unlock(recno)

    @contextmanager
    def lock_file(self):
        """Holds the lock of the whole table for the block."""
        if not self._native.lock_file():
            raise Error(f"the file lock of {self.path} was refused")
        try:
            yield self
        finally:
            self._native.unlock(0)


_NAT = -(2**63)  # a blank date among the days since 1970-01-01
_NS_DAYS = 106751  # the days either side of 1970-01-01 that datetime64[ns] holds


def _dates(days):
    """Days since 1970-01-01 as datetime64[ns], or as datetime.date objects when one is out
    of that type's range."""
    import datetime

    import numpy

    present = days[days != _NAT]
    if not len(present) or (present.min() >= -_NS_DAYS and present.max() <= _NS_DAYS):
        return days.view("datetime64[D]").astype("datetime64[ns]")
    epoch = datetime.date(1970, 1, 1).toordinal()
    return numpy.array([None if d == _NAT else datetime.date.fromordinal(int(d) + epoch)
                        for d in days], dtype=object)


def open(path, shared=False, readonly=False, codepage=None, lock_timeout=2.0):
    """Opens a table; `shared` for use by several programs at once (with locks)."""
    return Table(_zephdbf.open(str(path), shared, readonly, codepage or 0, lock_timeout))


def create(path, fields, oem=False, codepage=None, shared=False, layout="standard"):
    """Creates a table. `fields` holds (name, type[, length[, decimals[, nullable]]]) tuples,
    types C N F D L M O as zdbf create takes them. layout="extended" (version 0x30) also
    takes I B Y T V Q G P and nullable fields, with memo texts in an FPT file; layout="fpt"
    (version 0xF5) keeps the standard types with memo texts in an FPT file."""
    specs = [tuple(f) + ((f.nullable,) if getattr(f, "nullable", False) else ()) for f in fields]
    return Table(_zephdbf.create(str(path), specs, oem, codepage or 0, shared, layout))


def _field_of(name, series):
    """The field that holds a pandas column, inferred as zdbf import --create does."""
    import pandas.api.types as types

    values = series.dropna()
    if types.is_bool_dtype(series.dtype):
        return (name, "L")
    if types.is_datetime64_any_dtype(series.dtype):
        return (name, "D")
    if types.is_integer_dtype(series.dtype):
        width = max((len(str(v)) for v in (values.min(), values.max())), default=1)
        return (name, "N", max(width, 1))
    if types.is_float_dtype(series.dtype):
        return (name, "F", 20, 10)
    if len(values) and all(isinstance(v, bytes) for v in values):
        return (name, "O")
    texts = values.astype(str)
    longest = int(texts.str.len().max()) if len(texts) else 1
    return (name, "M") if longest > 254 else (name, "C", max(longest, 1))


def from_pandas(frame, path, fields=None, **create_options):
    """Writes a DataFrame into a new table at `path` and returns the open table. Field
    types are inferred from the columns' dtypes unless `fields` gives them."""
    specs = fields or [_field_of(str(c).upper()[:10], frame[c]) for c in frame.columns]
    table = create(path, specs, **create_options)
    try:
        columns = [frame[c].tolist() for c in frame.columns]
        names = [f[0] for f in specs]
        table._native.append_columns(names, columns)
    except BaseException:
        table.close()
        raise
    return table
