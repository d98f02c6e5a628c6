"""The Python rows of bench/run.sh: tarquell against Debian's .xls reader
module (xlrd) and pandas on one workbook, in-process medians.

    python3 bench/python_bench.py FILE [RUNS]

Prints one line per figure: LABEL<TAB>OURS<TAB>THEIRS<TAB>RATIO<TAB>TARGET.
(g) open + every row of the first sheet into lists, against xlrd;
(h) read_excel to a DataFrame, against pandas.read_excel;
(i) the peak memory to_pandas adds (MiB), against the frame's own size + 32 MiB.
"""

import statistics
import subprocess
import sys
import time
import warnings


def median_seconds(work, runs):
    work()  # warm-up: the file in the page cache, the modules loaded
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def tarquell_rows(path):
    import tarquell

    with tarquell.open(path) as book:
        return [row for row in book.sheet(0).rows()]


def xlrd_rows(path):
    import xlrd

    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    rows = [sheet.row_values(i) for i in range(sheet.nrows)]
    book.release_resources()
    return rows


def pandas_frame(path):
    import pandas
    import xlrd

    # Debian 12's pandas 1.5 asks for xlrd 2.0.1 by version number alone and
    # refuses Debian's xlrd 1.2, which reads .xls as well.
    if tuple(int(p) for p in xlrd.__version__.split(".")[:2]) < (2, 0):
        xlrd.__version__ = "2.0.1"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return pandas.read_excel(path, engine="xlrd")


def tarquell_frame(path):
    import tarquell

    return tarquell.read_excel(path)


# Run in a process of its own: the peak resident memory that to_pandas adds
# to an opened workbook, and the frame's own size (memory_usage(deep=True)).
PEAK_SCRIPT = r"""
import sys, tarquell, pandas
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
book = tarquell.open(sys.argv[1])
sheet = book.sheet(0)
before = status('VmRSS:')
open('/proc/self/clear_refs', 'w').write('5')  # the peak starts again from here
frame = sheet.to_pandas()
peak = status('VmHWM:')
print(peak - before, int(frame.memory_usage(deep=True).sum()))
"""


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    mib = 1 << 20
    ours = median_seconds(lambda: tarquell_rows(path), runs)
    theirs = median_seconds(lambda: xlrd_rows(path), runs)
    print(f"(g)\topen + rows to lists / xlrd (s)\t{ours:.4f}\t{theirs:.4f}\t{ours / theirs:.3f}\t<= 0.200")
    ours = median_seconds(lambda: tarquell_frame(path), runs)
    theirs = median_seconds(lambda: pandas_frame(path), runs)
    print(f"(h)\tread_excel / pandas.read_excel (s)\t{ours:.4f}\t{theirs:.4f}\t{ours / theirs:.3f}\t<= 0.250")
    peaks = []
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, path], capture_output=True, text=True, check=True)
        added, size = map(int, done.stdout.split())
        peaks.append((added, size))
    added, size = max(peaks)
    print(f"(i)\tto_pandas peak / frame + 32 (MiB)\t{added / mib:.1f}\t{size / mib + 32:.1f}"
          f"\t{added / (size + 32 * mib):.3f}\t<= 1.000")


if __name__ == "__main__":
    main()
