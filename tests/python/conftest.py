import pytest

import zephdbf

FIELDS = [
    ("NAME", "C", 20),
    ("AMOUNT", "N", 12, 2),
    ("COUNT", "N", 6),
    ("RATIO", "F", 12, 4),
    ("BORN", "D"),
    ("ACTIVE", "L"),
    ("NOTES", "M"),
    ("PHOTO", "O"),
]


@pytest.fixture
def table_path(tmp_path):
    return tmp_path / "cust.dbf"


@pytest.fixture
def cust(table_path):
    with zephdbf.create(table_path, FIELDS) as t:
        yield t
