"""A1 notation: column letters, cells and rectangles (top, left, bottom, right), counted from 0."""

import re

_MAX_ROWS = 1048576
_MAX_COLS = 16384
_CELL = re.compile(r"^\$?([A-Za-z]{1,3})\$?([1-9][0-9]{0,9})$")


def column_name(col):
    """``0`` -> ``"A"``, ``26`` -> ``"AA"``."""
    letters = ""
    n = col + 1
    while n > 0:
        n, digit = divmod(n - 1, 26)
        letters = chr(ord("A") + digit) + letters
    return letters


def column_number(letters):
    """``"A"`` -> ``0``; ``ValueError`` for anything but 1 to 3 letters."""
    if not re.fullmatch(r"[A-Za-z]{1,3}", letters):
        raise ValueError(f"not a column: {letters!r}")
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - ord("A") + 1
    return n - 1


def _cell(text):
    m = _CELL.match(text)
    if not m:
        return None
    col = column_number(m.group(1))
    row = int(m.group(2)) - 1
    if col >= _MAX_COLS or row >= _MAX_ROWS:
        return None
    return row, col


def parse_range(text):
    """``"A1:D20"`` (corners in any order, ``$`` allowed) -> (top, left, bottom, right), or None."""
    first, _, second = text.partition(":")
    a = _cell(first.strip())
    b = _cell(second.strip()) if second else a
    if a is None or b is None:
        return None
    return min(a[0], b[0]), min(a[1], b[1]), max(a[0], b[0]), max(a[1], b[1])


def format_range(top, left, bottom, right):
    """(top, left, bottom, right) -> ``"A1:D20"``, as ``tarquell sheets`` writes a used area."""
    return f"{column_name(left)}{top + 1}:{column_name(right)}{bottom + 1}"
