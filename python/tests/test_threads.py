"""The import runs without the interpreter lock: threads read workbooks at once
and get what one thread gets; one Workbook refuses a second thread meanwhile."""

import concurrent.futures
import threading
import time

import pytest

import tarquell
from conftest import FIXTURES, SAMPLE, SHARED

BIG = SHARED / "bench" / "big8_lo.xls"


def big_workbook():
    if not BIG.exists():
        pytest.skip("no benchmark workbook in ../shared/bench")
    return BIG


def longest_gap_during_import(native):
    """(the longest time another thread ran no Python during one import, the import's time)."""
    running = threading.Event()
    done = threading.Event()
    ticks = []

    def tick():
        running.set()
        while not done.is_set():
            ticks.append(time.perf_counter())

    ticker = threading.Thread(target=tick)
    ticker.start()
    running.wait()
    begin = time.perf_counter()
    table = native.import_sheet(0)  # one call into the compiled part
    end = time.perf_counter()
    done.set()
    ticker.join()
    assert table.cells > 1_000_000
    inside = [begin] + [t for t in ticks if begin <= t <= end] + [end]
    return max(b - a for a, b in zip(inside, inside[1:])), end - begin


def test_other_threads_run_python_while_a_sheet_is_imported():
    native = tarquell.open(big_workbook())._native()
    # Holding the lock, the call would leave one gap as long as itself, every
    # time; a busy machine may pause the other thread now and then, so three tries.
    tries = [longest_gap_during_import(native) for _ in range(3)]
    assert all(duration > 0.01 for _, duration in tries)
    assert any(gap < duration / 2 for gap, duration in tries), tries


def contents(path):
    with tarquell.open(path) as book:
        return [list(sheet.rows()) for sheet in book.sheets()]


def test_threads_reading_several_workbooks_get_what_one_thread_gets():
    paths = [SAMPLE] + sorted(p for p in FIXTURES.glob("*.xls") if p.name in (
        "biff5.xls", "both.xls", "date1904.xls", "grid.xls", "order.xls", "shapes.xls", "late_failure.xls"))

    def job(p):
        try:
            return p, contents(p)
        except tarquell.Error as e:
            # Each thread reads back its own error state: the HRESULT too is
            # the failing import's own.
            return p, (type(e), e.reason)

    expected = dict(job(p) for p in paths)
    assert any(isinstance(v, tuple) for v in expected.values())
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for p, got in pool.map(job, paths * 6):
            assert got == expected[p], p


def test_one_workbook_refuses_a_second_thread_while_it_reads():
    book = tarquell.open(big_workbook())
    refused = []
    started = threading.Event()
    finished = threading.Event()

    def read():
        started.set()
        for _ in book.sheet(0).rows():
            break
        finished.set()

    reader = threading.Thread(target=read)
    reader.start()
    started.wait()
    while not finished.is_set() and not refused:
        try:
            book.sheet(0).used_area
        except RuntimeError as e:
            refused.append(str(e))
    reader.join()
    assert refused and "one thread at a time" in refused[0]
    # Once the other thread is done the workbook serves this one.
    assert book.sheet(0).used_area == "A1:T61000"
