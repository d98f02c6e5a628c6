"""read_excel against pandas' own .xls reader, and the DataFrame rules."""

import datetime
import warnings

import pytest

import tarquell
from conftest import CORPUS, FIXTURES, SAMPLE, with_pandas_xlrd

# Workbooks of several writers whose first sheet pandas reads with the values
# the reference reader found (what Tarquell reads too).
AGREEING = [
    "ExcelDataReader_ExcelDataReader/src/TestData/Test_git_issue_51.xls",
    "ExcelDataReader_ExcelDataReader/src/TestData/as3xls_BIFF5.xls",
    "extrame_xls/testdata/negatives.xls",
    "gajgeospatial_freexl-2.0.0/tests/testdata/testcase1.xls",
    "libxls_libxls/test/files/test2.xls",
    "nissl-lab_npoi/testcases/test-data/spreadsheet/59858.xls",
    "shakinm_xlsReader/testfie/ch3sheet.xls",
]


def pandas_read(path, **options):
    pd = with_pandas_xlrd()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return pd.read_excel(path, engine="xlrd", **options)


@pytest.mark.parametrize("relpath", AGREEING)
def test_read_excel_gives_pandas_frame_on_corpus_workbooks(relpath):
    path = CORPUS / "files" / relpath
    if not path.exists():
        pytest.skip("no shared corpus")
    pd = with_pandas_xlrd()
    pd.testing.assert_frame_equal(tarquell.read_excel(path), pandas_read(path))


@pytest.mark.parametrize("options", [
    {},
    {"header": None},
    {"header": 1},
    {"nrows": 2},
    {"usecols": "A:B,E"},
    {"usecols": [0, 4, 8]},
    {"usecols": ["Remark", "Date"]},
    {"usecols": lambda name: "Price" in name},
    {"sheet_name": "Sales", "nrows": 0},
], ids=repr)
def test_options_follow_pandas(options):
    pd = with_pandas_xlrd()
    pd.testing.assert_frame_equal(tarquell.read_excel(SAMPLE, **options), pandas_read(SAMPLE, **options))


def test_sheet_name_none_and_lists_give_dicts_keyed_as_asked():
    every = tarquell.read_excel(SAMPLE, sheet_name=None)
    assert list(every) == ["Sales", "Notes – 1900"]
    chosen = tarquell.read_excel(SAMPLE, sheet_name=[1, "Sales"])
    assert list(chosen) == [1, "Sales"]
    assert chosen[1].equals(every["Notes – 1900"]) and chosen["Sales"].equals(every["Sales"])


def test_column_types():
    pd = with_pandas_xlrd()
    frame = tarquell.read_excel(SAMPLE)
    assert [str(t) for t in frame.dtypes] == ["object", "datetime64[ns]", "datetime64[ns]", "object", "float64",
                                              "float64", "float64", "bool", "object"]
    assert frame["Time"][0] == datetime.time(13, 45)
    notes = tarquell.read_excel(SAMPLE, sheet_name=1)
    values = dict(zip(notes["Key"], notes["Value"]))
    # In a mixed column a whole number is an int, as pandas makes it; a gap is NaN.
    assert values["integer"] == -42 and type(values["integer"]) is int
    assert pd.isna(values["error #DIV/0!"])
    assert values["duration"] == datetime.timedelta(hours=36)
    grid = tarquell.read_excel(FIXTURES / "grid.xls", header=None) if (FIXTURES / "grid.xls").exists() else None
    if grid is not None:
        assert all(str(t) in ("int64", "float64", "object", "bool", "datetime64[ns]") for t in grid.dtypes)


def test_bad_arguments():
    with pytest.raises(ValueError, match="Usecols do not match columns"):
        tarquell.read_excel(SAMPLE, usecols=["Nope"])
    with pytest.raises(ValueError, match="header"):
        tarquell.read_excel(SAMPLE, header=-1)
    with pytest.raises(ValueError, match="nrows"):
        tarquell.read_excel(SAMPLE, nrows=-1)
