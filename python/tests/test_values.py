"""Values and types of the sample workbook, and the rules of `tarquell cat` for every value."""

import datetime
import json
import math

import pytest

import tarquell
from conftest import CORPUS, FIXTURES, SAMPLE, corpus_files, run_cli

D = datetime.date
DT = datetime.datetime
T = datetime.time


def test_sample_first_sheet_values_and_types():
    with tarquell.open(SAMPLE) as book:
        sheet = book.sheet("Sales")
        rows = list(sheet.rows())
    assert rows == [
        ["Product", "Date", "Delivered", "Time", "Price (EUR)", "Price (USD)", "Discount", "In stock", "Remark"],
        ["Café crème", D(2024, 3, 1), DT(2024, 3, 1, 13, 45), T(13, 45), 3.5, 3.8, 0.1, True,
         "Café crème – 3,50 €"],
        ["Müsli", D(2024, 2, 29), DT(2024, 2, 29, 8, 5, 30), T(8, 5, 30), 12.25, 13.3, 0.25, False,
         'Müsli, "bio"'],
        ["日本茶 (sencha)", D(2023, 12, 24), DT(2023, 12, 24, 23, 59, 59), T(23, 59, 59), 1234.5, 1340.99, 0.075,
         True, "日本茶"],
    ]
    # Exact types: a date is no datetime, a Boolean no int, a whole number still a float.
    assert [type(v) for v in rows[1]] == [str, D, DT, T, float, float, float, bool, str]


def test_sample_second_sheet_date_rules():
    with tarquell.open(SAMPLE) as book:
        values = dict(row for row in book.sheet(1).rows())
    assert values["day 59"] == D(1900, 2, 28)
    # The 1900 system's 29 February 1900 never was: days 60 and 61 are both 1 March.
    assert values["day 60 (29 Feb 1900, not in the calendar)"] == D(1900, 3, 1)
    assert values["day 61"] == D(1900, 3, 1)
    assert values["duration"] == datetime.timedelta(hours=36)
    assert values["integer"] == -42.0 and type(values["integer"]) is float
    assert values["error #DIV/0!"] is None
    assert values["quotes, comma\nand a line break"] == 'say "hi", then\ttab'


def test_cells_are_sheet_places_and_rows_follow_a_range():
    with tarquell.open(SAMPLE) as book:
        sheet = book.sheet(0)
        cells = list(sheet.cells())
        assert len(cells) == 36
        assert cells[0] == (0, 0, "Product") and cells[-1] == (3, 8, "日本茶")
        assert list(sheet.rows("E2:F3")) == [[3.5, 3.8], [12.25, 13.3]]
        assert list(sheet.rows("Prices")) == [[3.5, 3.8], [12.25, 13.3], [1234.5, 1340.99]]
        # Beyond the used area the rectangle is laid out with gaps, as cat does.
        assert list(sheet.rows("H4:J5")) == [[True, "日本茶", None], [None, None, None]]
        with pytest.raises(ValueError, match="bad range 'A0:B2': expected A1 notation such as A1:D20"):
            list(sheet.rows("A0:B2"))


def test_date_system_1904_and_biff5_text():
    with tarquell.open(FIXTURES / "date1904.xls") as book:
        assert book.info.date_system == 1904
        dates = [v for row in book.sheet(0).rows() for v in row if isinstance(v, (D, DT))]
    assert dates, "the 1904 fixture holds dates"
    code, out, _ = run_cli("cat", FIXTURES / "date1904.xls", "--format", "json")
    assert code == 0
    assert [v for row in json.loads(out) for v in row if isinstance(v, str) and v[:2] in ("19", "20")] == [
        d.isoformat() for d in dates]


def as_cat_json(value):
    """A Python value as `tarquell cat --format json` writes it."""
    if isinstance(value, datetime.timedelta):
        seconds = int(value.total_seconds())
        sign = "-" if seconds < 0 else ""
        seconds = abs(seconds)
        return f"{sign}{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
    if isinstance(value, (D, DT, T)):
        return value.isoformat()
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def same_as_cat(path, sheet_count, *options):
    password = options[1] if options[:1] == ("--password",) else None
    for index in range(sheet_count):
        code, out, err = run_cli("cat", path, "--sheet", str(index), "--format", "json", *options)
        if code != 0:
            return f"cat failed: {err}"
        expected = json.loads(out) if out.strip() else []
        with tarquell.open(path, password=password) as book:
            got = [[as_cat_json(v) for v in row] for row in book.sheet(index).rows()]
        if len(got) != len(expected):
            return f"sheet {index}: {len(got)} rows, cat {len(expected)}"
        for r, (ours, theirs) in enumerate(zip(got, expected)):
            for c, (a, b) in enumerate(zip(ours, theirs)):
                if a != b:
                    return f"sheet {index} row {r} col {c}: {a!r}, cat {b!r}"
            if len(ours) != len(theirs):
                return f"sheet {index} row {r}: {len(ours)} values, cat {len(theirs)}"
    return None


@pytest.mark.parametrize("name", ["sample.xls", "biff5.xls", "both.xls", "date1904.xls", "grid.xls",
                                  "order.xls", "shapes.xls"])
def test_rows_agree_with_cat_on_the_fixtures(name):
    path = FIXTURES / name
    if not path.exists():
        pytest.skip("fixtures not built")
    with tarquell.open(path) as book:
        count = len(book.sheet_names)
    assert same_as_cat(path, count) is None


def test_rows_agree_with_cat_on_a_corpus_sample():
    files = [f for f in corpus_files() if f[2]["biff"] in ("5", "8") and f[2]["encrypted"] == "0"
             and not any(word in f[0].lower() for word in ("fuzz", "corrupt", "oom", "loop"))]
    if not files:
        pytest.skip("no shared corpus")
    compared = 0
    for relpath, path, _ in files[::8]:
        try:
            with tarquell.open(path) as book:
                count = len(book.sheet_names)
        except tarquell.Error:
            continue
        problem = same_as_cat(path, count)
        assert problem is None, f"{relpath}: {problem}"
        compared += 1
    assert compared > 20


def encrypted_with_passwords():
    table = CORPUS / "encrypted" / "PASSWORDS.tsv"
    if not table.exists():
        return []
    rows = [line.split("\t") for line in table.read_text(encoding="utf-8").splitlines()[1:]]
    return [(rel, password) for rel, _, password, cells, *_ in rows if password and int(cells) > 0
            and (CORPUS / "files" / rel).exists()]


def test_password_opens_encrypted_corpus_workbooks_as_cat_reads_them():
    files = encrypted_with_passwords()
    if not files:
        pytest.skip("no shared corpus")
    for relpath, password in files:
        path = CORPUS / "files" / relpath
        with tarquell.open(path, password=password) as book:
            assert book.info.encrypted and book.info.encryption in ("XOR", "RC4", "RC4 CryptoAPI")
            count = len(book.sheet_names)
            assert sum(1 for sheet in book.sheets() for _ in sheet.cells()) > 0
        assert same_as_cat(path, count, "--password", password) is None, relpath
        if password != "VelvetSweatshop":
            with pytest.raises(tarquell.PasswordRequiredError):
                tarquell.open(path)
