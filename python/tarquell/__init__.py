"""Tarquell: read legacy Excel workbooks (.xls, Excel 5 to 2003) fast.

Open a workbook from a path, bytes or a binary file object and take its
visible worksheets as rows of Python values, as cells, or as pandas
DataFrames::

    import tarquell

    with tarquell.open("sales.xls") as book:
        print(book.sheet_names, book.info.date_system)
        for row in book.sheet("Sales").rows():
            print(row)

    frame = tarquell.read_excel("sales.xls", sheet_name=0)   # as pandas.read_excel

Values: numbers, currency and percentages are ``float``; text is ``str``;
Booleans ``bool``; dates ``datetime.date``, date-times ``datetime.datetime``,
times ``datetime.time`` and durations of a day or more ``datetime.timedelta``,
under the workbook's date system; a cell without a value is ``None``. These
are the rules of the ``tarquell cat`` command.

Errors: ``FileNotFoundError`` (and other ``OSError``) for a path that cannot
be read; under ``tarquell.Error``: ``NotAWorkbookError``,
``OldGenerationError`` (Excel 4 and older), ``EncryptedError``
(``PasswordRequiredError``, ``WrongPasswordError``) and ``DamagedError``;
``IndexError`` / ``KeyError`` for a sheet that does not exist. Nothing is
printed.

Threads: the reading runs without the interpreter lock, so a thread pool
reads many workbooks on every core (one ``Workbook`` serves one thread at a
time). The functions are plain and picklable, so they run unchanged on
Dask's distributed scheduler.
"""

from ._errors import (
    DamagedError,
    EncryptedError,
    Error,
    NotAWorkbookError,
    OldGenerationError,
    PasswordRequiredError,
    WrongPasswordError,
)
from ._native import _library_version
from ._workbook import NamedRange, Sheet, Workbook, WorkbookInfo, open, read_excel

__version__ = _library_version()

# Shown as tarquell.Error, tarquell.Workbook, ... in help, tracebacks and reprs.
for _public in (Error, NotAWorkbookError, OldGenerationError, EncryptedError, PasswordRequiredError,
                WrongPasswordError, DamagedError, Workbook, Sheet, NamedRange, WorkbookInfo):
    _public.__module__ = __name__
del _public

__all__ = [
    "open",
    "read_excel",
    "Workbook",
    "Sheet",
    "NamedRange",
    "WorkbookInfo",
    "Error",
    "NotAWorkbookError",
    "OldGenerationError",
    "EncryptedError",
    "PasswordRequiredError",
    "WrongPasswordError",
    "DamagedError",
]
