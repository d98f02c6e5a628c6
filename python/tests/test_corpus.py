"""Every fourth corpus workbook with reference cells, read through the Python API
and compared cell by cell with what another reader found, after this library's
conventions (1900-system dates above day 60 one day lower, text as UTF-8)."""

import datetime
import math

import pytest

import tarquell
from conftest import CORPUS, corpus_files, reference

EPOCH_1900 = datetime.datetime(1899, 12, 31)
EPOCH_1904 = datetime.datetime(1904, 1, 1)

# Measured on the shared corpus: see the printed figures. The floor leaves
# room for the reference's own faults, not for ours.
AGREEMENT_FLOOR = 0.995


def as_number(value, date_system):
    """The day number or number a Python value stands for; (number, is a 1900 date)."""
    epoch = EPOCH_1904 if date_system == 1904 else EPOCH_1900
    if isinstance(value, datetime.datetime):
        return (value - epoch).total_seconds() / 86400, date_system == 1900
    if isinstance(value, datetime.date):
        return (datetime.datetime.combine(value, datetime.time()) - epoch).days, date_system == 1900
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second) / 86400, False
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400, False
    return float(value), False


def agrees(ref, value, date_system):
    kind, expected = ref["ctype"], ref["value"]
    if kind == "text":
        return value == expected
    if kind == "error":
        return value is None
    if value is None or isinstance(value, str):
        return False
    number, is_1900_date = as_number(value, date_system)
    if is_1900_date and expected > 60:
        expected -= 1
    if isinstance(value, (datetime.date, datetime.time, datetime.timedelta)):
        return abs(number - expected) <= 0.5 / 86400 + 1e-9
    return number == expected or abs(number - expected) <= 1e-9 * max(1.0, abs(expected))


def test_cells_agree_with_the_reference_on_a_corpus_sample():
    files = [(rel, path) for rel, path, _ in corpus_files() if (CORPUS / "expected" / (rel + ".jsonl.gz")).exists()]
    if not files:
        pytest.skip("no shared corpus with reference cells")
    compared = agreed = workbooks = 0
    disagreements = []
    for rel, path in files[::4]:
        lines = reference(rel)
        try:
            book = tarquell.open(path)
        except (tarquell.Error, OSError):
            continue
        with book:
            date_system = book.info.date_system
            by_sheet = {}
            visible = {}
            for line in lines[1:]:
                if "row" not in line:
                    if line["visibility"] == 0 and line["kind"] == "worksheet" and line["name"] in book.sheet_names:
                        visible[line["sheet"]] = line["name"]
                    continue
                if line["ctype"] != "blank" and line["sheet"] in visible:
                    by_sheet.setdefault(visible[line["sheet"]], []).append(line)
            workbooks += 1
            for name, refs in by_sheet.items():
                ours = {(r, c): v for r, c, v in book.sheet(name).cells()}
                for ref in refs:
                    compared += 1
                    key = (ref["row"], ref["col"])
                    if key in ours and agrees(ref, ours[key], date_system):
                        agreed += 1
                    elif len(disagreements) < 20:
                        disagreements.append(f"{rel} [{name}] {key}: {ref['ctype']} {ref['value']!r}, "
                                             f"ours {ours.get(key, 'not delivered')!r}")
    share = agreed / compared
    print(f"corpus through Python: {workbooks} workbooks, {compared} reference cells, {agreed} agree "
          f"({100 * share:.3f}%)")
    print("\n".join(disagreements))
    assert workbooks > 40
    assert share >= AGREEMENT_FLOOR, "\n".join(disagreements)
