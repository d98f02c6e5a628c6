"""DataFrames from imported tables, following pandas.read_excel's header, usecols and nrows."""

import collections
import math

import numpy as np
import pandas as pd

from . import _a1


def _header_names(table, row, width):
    cells = table.rows(row, row + 1, width, True)[0] if row < table.filled_rows else [None] * width
    names = []
    for i, value in enumerate(cells):
        if value is None or (isinstance(value, float) and math.isnan(value)) or value == "":
            names.append(f"Unnamed: {i}")
        else:
            names.append(value)
    return _dedup(names)


def _dedup(names):
    # pandas' rule for repeated column names: "a", "a.1", "a.2", ...
    counts = collections.defaultdict(int)
    out = []
    for name in names:
        count = counts[name]
        while count > 0:
            counts[name] = count + 1
            name = f"{name}.{count}"
            count = counts[name]
        out.append(name)
        counts[name] = count + 1
    return out


def _letters(letters, width):
    cols = []
    for part in letters.split(","):
        first, _, last = part.strip().partition(":")
        a = _a1.column_number(first.strip())
        b = _a1.column_number(last.strip()) if last else a
        cols.extend(range(a, b + 1))
    return sorted({c for c in cols if c < width})


def _chosen_columns(usecols, names, width):
    if usecols is None:
        return list(range(width))
    if callable(usecols):
        return [i for i, name in enumerate(names) if usecols(name)]
    if isinstance(usecols, str):
        return _letters(usecols, width)
    if isinstance(usecols, int):
        raise ValueError("usecols is a list of column positions or names, column letters or a callable, not an int")
    wanted = list(usecols)
    if all(isinstance(u, int) and not isinstance(u, bool) for u in wanted):
        return sorted({u for u in wanted if 0 <= u < width})
    if all(isinstance(u, str) for u in wanted):
        missing = [u for u in wanted if u not in names]
        if missing:
            raise ValueError(f"Usecols do not match columns, columns expected but not found: {missing}")
        chosen = set(wanted)
        return [i for i, name in enumerate(names) if name in chosen]
    raise ValueError("usecols must be all column positions or all column names")


def _series_values(kind, values):
    if kind == "datetime64[ns]":
        return values.view("datetime64[ns]")
    if kind == "object":
        array = np.empty(len(values), dtype=object)
        array[:] = values
        return array
    return values


def to_frame(table, header, usecols, nrows):
    width, height = table.filled_cols, table.filled_rows
    if header is None:
        first = 0
        names = list(range(width))
    else:
        if isinstance(header, bool) or not isinstance(header, int) or header < 0:
            raise ValueError("header is the number of a row (from 0) or None")
        first = header + 1
        names = _header_names(table, header, width)
    if nrows is not None:
        if isinstance(nrows, bool) or not isinstance(nrows, int) or nrows < 0:
            raise ValueError("nrows must be an integer >= 0")
    last = max(first, height) if nrows is None else first + nrows
    last = min(last, max(height, first))
    cols = _chosen_columns(usecols, names, width)
    columns = table.frame_columns(first, last, cols)
    data = {names[c]: _series_values(kind, values) for c, (kind, values) in zip(cols, columns)}
    if not data:
        return pd.DataFrame(index=pd.RangeIndex(last - first) if cols else None)
    if last == first:
        # pandas' parser gives a frame of names only an empty object index.
        return pd.DataFrame(data, index=pd.Index([], dtype=object), copy=False)
    return pd.DataFrame(data, copy=False)
