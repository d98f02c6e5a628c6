"""Workbooks and sheets: the Python face of the compiled reader."""

import builtins
import os
import typing

from . import _a1, _native
from ._errors import _raise

_native._set_raiser(_raise)

# Rows converted to Python values per call into the compiled part.
_CHUNK_ROWS = 512


class NamedRange(typing.NamedTuple):
    """A defined name that refers to a rectangle of one sheet."""

    sheet: typing.Optional[str]
    """The visible worksheet it lies on; None for a hidden sheet or one of another kind."""
    area: str
    """The rectangle in A1 notation, such as ``"E2:F4"``."""


class WorkbookInfo(typing.NamedTuple):
    """What ``tarquell info`` tells of a workbook."""

    generation: str
    """``"BIFF8"`` (Excel 97-2003) or ``"BIFF5"`` (Excel 5 and 95)."""
    streams: typing.Tuple[str, ...]
    """The workbook streams of the file: ``("Workbook",)``, ``("Book",)`` or both."""
    code_page: int
    """The CODEPAGE record (1200 for UTF-16 in BIFF8), 0 when there is none."""
    date_system: int
    """1900 or 1904: the day that cell date numbers count from."""
    encrypted: bool
    """Protected by a file password (and opened: the default password or the one given)."""
    encryption: typing.Optional[str]
    """``"XOR"``, ``"RC4"``, ``"RC4 CryptoAPI"`` or ``"unknown"``; None when not encrypted."""
    default_password: bool
    """It opened with the password Excel uses when none was set."""


def _is_utf8(raw):
    try:
        raw.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def _source_of(source):
    """(name, bytes-like or None): a path is read by the library, the rest from memory."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return path, None
    if isinstance(source, (bytes, bytearray)):
        return "<bytes>", source
    if isinstance(source, memoryview):
        return "<bytes>", source if source.contiguous else source.tobytes()
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError(
            f"tarquell.open() takes a path, bytes or a binary file object, not {type(source).__name__}")
    data = read()
    if isinstance(data, str):
        raise TypeError("tarquell.open() needs a file opened in binary mode ('rb'), not text mode")
    name = getattr(source, "name", None)
    return (name if isinstance(name, str) else "<file>"), bytes(data) if not isinstance(data, bytes) else data


def open(source, password=None):  # noqa: A001 - the package's own open, as tarfile.open
    """Opens an Excel 5-2003 workbook (``.xls``: BIFF5 or BIFF8).

    ``source`` is a path (``str`` or ``os.PathLike``), ``bytes``,
    ``bytearray`` or ``memoryview`` holding the file, or a binary file
    object (read whole). Bytes are read where they lie, not copied; keep a
    ``bytearray`` unchanged while the workbook is open (it cannot be resized
    meanwhile). ``password`` opens an encrypted workbook.

    Raises ``FileNotFoundError`` (and other ``OSError``) for a path that
    cannot be read, and a ``tarquell.Error`` for a file that is not a
    workbook (``NotAWorkbookError``), one of Excel 4 or older
    (``OldGenerationError``), an encrypted one that the password given, or
    none, does not open (``PasswordRequiredError``, ``WrongPasswordError``),
    or one that is damaged (``DamagedError``).

    The workbook is a context manager. One ``Workbook`` serves one thread at
    a time (a second thread's call raises ``RuntimeError``); open the file
    once per thread to read it from several. The reading runs without the
    interpreter lock, so threads reading different workbooks run at once.
    """
    name, data = _source_of(source)
    if password is not None and not isinstance(password, str):
        raise TypeError("password must be a str")
    path = os.fsencode(name) if data is None else b""
    if data is None and not _is_utf8(path):
        # The library takes paths as UTF-8; a name in other bytes is read here.
        try:
            with builtins.open(path, "rb") as f:
                data = f.read()
        except OSError:
            pass  # the library's own checks tell what is wrong with the path
    shown = name.encode("utf-8", "backslashreplace").decode("utf-8")
    return Workbook(_native.Book(shown, path, data, password))


class Workbook:
    """An open workbook: its visible worksheets, named ranges and facts.

    Made by ``tarquell.open()``. Safe to use from one thread at a time.
    """

    def __init__(self, book):
        self._book = book
        self._sheet_names = book.sheet_names()
        self._names = None
        self._info = None

    def _native(self):
        if self._book is None:
            raise ValueError("the workbook is closed")
        return self._book

    @property
    def name(self):
        """The path, or the name of the bytes or file object it came from."""
        return self._native().name

    @property
    def sheet_names(self):
        """The names of the visible worksheets, in the workbook's order."""
        self._native()
        return list(self._sheet_names)

    @property
    def names(self):
        """The named ranges: name -> ``NamedRange(sheet, area)``, in the workbook's order."""
        if self._names is None:
            self._names = {
                name: NamedRange(sheet, _a1.format_range(*area)) for name, sheet, area in self._native().names()
            }
        return dict(self._names)

    @property
    def info(self):
        """``WorkbookInfo``: generation, streams, code page, date system, encryption."""
        if self._info is None:
            self._info = WorkbookInfo(**self._native().info())
        return self._info

    def sheet(self, key=0):
        """A visible worksheet by number (from 0) or by name.

        ``IndexError`` for a number, ``KeyError`` for a name that names none.
        """
        count = len(self._sheet_names)
        if isinstance(key, bool) or not isinstance(key, (int, str)):
            raise TypeError(f"a sheet is chosen by number or name, not {type(key).__name__}")
        if count == 0:
            raise (IndexError if isinstance(key, int) else KeyError)(
                f"{self.name}: the workbook has no visible worksheet")
        if isinstance(key, int):
            if 0 <= key < count:
                return Sheet(self, key)
            raise IndexError(f"{self.name}: {self._no_sheet(key)}")
        if key in self._sheet_names:
            return Sheet(self, self._sheet_names.index(key))
        raise KeyError(f"{self.name}: {self._no_sheet(key)}")

    def _no_sheet(self, key):
        listed = ", ".join(self._sheet_names)
        return f"no visible worksheet '{key}' (numbers 0 to {len(self._sheet_names) - 1}: {listed})"

    def sheets(self):
        """Every visible worksheet, in order."""
        return [Sheet(self, i) for i in range(len(self._sheet_names))]

    def close(self):
        """Lets go of the file or the bytes; the workbook cannot be read after it."""
        self._book = None

    @property
    def closed(self):
        return self._book is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        if self._book is None:
            return "<tarquell.Workbook: closed>"
        return f"<tarquell.Workbook {self.name!r}: {len(self._sheet_names)} visible worksheets>"


class Sheet:
    """One visible worksheet of a ``Workbook``; every call reads it afresh."""

    def __init__(self, workbook, index):
        self._workbook = workbook
        self._index = index

    @property
    def workbook(self):
        return self._workbook

    @property
    def index(self):
        """Its number among the visible worksheets, from 0."""
        return self._index

    @property
    def name(self):
        return self._workbook._sheet_names[self._index]

    @property
    def used_area(self):
        """The used rows and columns from A1 (``"A1:I4"``), as ``tarquell sheets`` gives them; None when empty."""
        top, left, bottom, right = self._workbook._native().used_area(self._index)
        if bottom < top or right < left:
            return None
        return _a1.format_range(top, left, bottom, right)

    def _area(self, range):
        if range is None:
            return None
        if not isinstance(range, str):
            raise TypeError("range is A1 notation such as 'A1:D20', or a named range's name")
        rect = _a1.parse_range(range)
        if rect is not None:
            return rect
        named = self._workbook.names.get(range)
        if named is not None and named.sheet == self.name:
            return _a1.parse_range(named.area)
        raise ValueError(f"bad range '{range}': expected A1 notation such as A1:D20")

    def _import(self, range=None):
        return self._workbook._native().import_sheet(self._index, self._area(range))

    def rows(self, range=None):
        """The rows of the used area from A1 (or of ``range``), each a list of values.

        The table ``tarquell cat`` writes: every row of the rectangle, each as
        wide as the rectangle, ``None`` where a cell has no value. Values:
        ``float`` for numbers, currency and percentages, ``str``, ``bool``,
        ``datetime.date`` / ``datetime.datetime`` / ``datetime.time``, and
        ``datetime.timedelta`` for a duration of a day or more, under the
        workbook's date system. ``range`` is A1 notation (``"B2:D20"``) or the
        name of a named range on this sheet.
        """
        table = self._import(range)
        height, width = table.height, table.width
        for start in _range_steps(height):
            yield from table.rows(start, min(start + _CHUNK_ROWS, height), width, False)

    def cells(self):
        """Every cell the sheet holds, as ``(row, col, value)`` counted from 0 (A1 is (0, 0)), row by row."""
        table = self._import()
        top, left = table.top, table.left
        for start in _range_steps(table.filled_rows):
            for row, col, value in table.cells_of_rows(start, min(start + _CHUNK_ROWS, table.filled_rows)):
                yield row + top, col + left, value

    def to_pandas(self, header=0, usecols=None, nrows=None):
        """The sheet as a ``pandas.DataFrame``, as ``pandas.read_excel`` makes it.

        ``header``: the row (from 0) that gives the column names, or None for
        numbered columns; ``usecols`` and ``nrows`` as in ``read_excel``. The
        frame covers the rows and columns that hold cells, from A1. Whole
        numbers without a gap make ``int64`` columns, other numbers
        ``float64``, Booleans ``bool``, dates ``datetime64[ns]``; the rest are
        objects, a gap ``NaN``. Text stays text (no number or NA guessing).
        """
        from . import _frame

        return _frame.to_frame(self._import(), header, usecols, nrows)

    def __repr__(self):
        return f"<tarquell.Sheet {self._index} {self.name!r}>"


def _range_steps(count):
    return range(0, count, _CHUNK_ROWS)


def read_excel(source, sheet_name=0, header=0, usecols=None, nrows=None, password=None):
    """Reads sheets of an ``.xls`` workbook into DataFrames, as ``pandas.read_excel`` does.

    ``sheet_name``: a visible worksheet's number or name (a DataFrame), a
    list of them, or None for every visible worksheet (a dict keyed as asked).
    ``header``, ``usecols`` (column letters ``"A:C,E"``, positions, names or
    a callable) and ``nrows`` as in pandas. ``source`` and ``password`` as in
    ``tarquell.open()``. The workbook is read without the interpreter lock,
    so a thread pool converts several at once.
    """
    with open(source, password=password) as book:
        if sheet_name is None:
            keys = list(book.sheet_names)
        elif isinstance(sheet_name, (list, tuple)):
            keys = list(sheet_name)
        else:
            return book.sheet(sheet_name).to_pandas(header=header, usecols=usecols, nrows=nrows)
        return {key: book.sheet(key).to_pandas(header=header, usecols=usecols, nrows=nrows) for key in keys}
