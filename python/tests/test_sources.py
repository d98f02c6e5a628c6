"""Every kind of source gives the same workbook: paths, bytes of every kind, file objects."""

import io
import pathlib

import pytest

import tarquell
from conftest import SAMPLE


def contents(book):
    return book.sheet_names, book.names, [list(sheet.rows()) for sheet in book.sheets()]


@pytest.fixture(scope="module")
def expected():
    with tarquell.open(str(SAMPLE)) as book:
        return contents(book)


def sources():
    data = SAMPLE.read_bytes()
    padded = b"\0" + data + b"\0"
    return {
        "str": lambda: str(SAMPLE),
        "pathlib": lambda: pathlib.Path(SAMPLE),
        "bytes": lambda: data,
        "bytearray": lambda: bytearray(data),
        "memoryview": lambda: memoryview(data),
        "memoryview slice": lambda: memoryview(padded)[1:-1],
        "strided memoryview": lambda: memoryview(bytes(b for pair in zip(data, data) for b in pair))[::2],
        "BytesIO": lambda: io.BytesIO(data),
        "open file": lambda: open(SAMPLE, "rb"),
    }


@pytest.mark.parametrize("kind", list(sources()))
def test_every_source_kind_reads_the_same(kind, expected):
    source = sources()[kind]()
    with tarquell.open(source) as book:
        assert contents(book) == expected
    if hasattr(source, "close"):
        source.close()


def test_names_of_sources():
    assert tarquell.open(SAMPLE).name == str(SAMPLE)
    assert tarquell.open(SAMPLE.read_bytes()).name == "<bytes>"
    with open(SAMPLE, "rb") as f:
        assert tarquell.open(f).name == str(SAMPLE)
    assert tarquell.open(io.BytesIO(SAMPLE.read_bytes())).name == "<file>"


def test_bytes_are_held_not_copied_while_open():
    data = bytearray(SAMPLE.read_bytes())
    book = tarquell.open(data)
    # The workbook reads the bytearray where it lies: it may not be resized meanwhile.
    with pytest.raises(BufferError):
        data.extend(b"more")
    book.close()
    del book
    data.extend(b"more")


def test_wrong_source_types():
    with pytest.raises(TypeError, match="path, bytes or a binary file object"):
        tarquell.open(42)
    with open(SAMPLE, "r", encoding="latin-1") as text:
        with pytest.raises(TypeError, match="binary mode"):
            tarquell.open(text)
    with pytest.raises(TypeError, match="password must be a str"):
        tarquell.open(SAMPLE, password=b"x")


def test_closed_workbook_and_context_manager():
    with tarquell.open(SAMPLE) as book:
        sheet = book.sheet(0)
    assert book.closed
    with pytest.raises(ValueError, match="closed"):
        sheet.used_area
    with pytest.raises(ValueError, match="closed"):
        book.sheet_names


def test_paths_the_file_system_names_in_any_bytes(tmp_path, expected):
    import os
    import shutil

    for name in ("日本茶.xls", os.fsdecode(b"caf\xe9 \xff.xls")):
        path = tmp_path / name
        shutil.copy(SAMPLE, path)
        with tarquell.open(path) as book:
            assert contents(book) == expected
        with pytest.raises(FileNotFoundError):
            tarquell.open(tmp_path / ("missing " + name))
