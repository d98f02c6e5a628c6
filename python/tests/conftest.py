"""Where the tests find the sources, the build (the tarquell program and its
fixture workbooks) and the shared corpus; helpers shared by the tests."""

import gzip
import json
import os
import pathlib
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("TQ_SOURCE_DIR", HERE.parent.parent))
BUILD = pathlib.Path(os.environ.get("TQ_BUILD_DIR", SOURCE / "build"))
SHARED = pathlib.Path(os.environ.get("TQ_SHARED_DIR", SOURCE.parent / "shared"))
SAMPLE = SOURCE / "examples" / "sample.xls"
PROGRAM = BUILD / "tools" / "tarquell"
FIXTURES = BUILD / "tests" / "cli" / "fixtures"
CORPUS = SHARED / "corpus"


def run_cli(*args, cwd=None):
    """The tarquell program's (exit code, stdout, stderr)."""
    if not PROGRAM.exists():
        pytest.skip("the tarquell program is not built")
    done = subprocess.run([str(PROGRAM), *map(str, args)], capture_output=True, cwd=cwd,
                          env={"LC_ALL": "C", "TZ": "UTC"})
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def fixture(name):
    path = FIXTURES / name
    if not path.exists():
        pytest.skip(f"fixture {name} is not built")
    return path


def corpus_files():
    """(relpath, path, catalog row) of every corpus file, [] without a corpus."""
    catalog = CORPUS / "CATALOG.tsv"
    if not catalog.exists():
        return []
    lines = catalog.read_text(encoding="utf-8").splitlines()
    header = lines[0].split("\t")
    rows = []
    for line in lines[1:]:
        row = dict(zip(header, line.split("\t")))
        path = CORPUS / "files" / row["relpath"]
        if path.exists():
            rows.append((row["relpath"], path, row))
    return rows


def reference(relpath, folder="expected"):
    """The reference reader's lines for a corpus file (JSON objects), None when it has none."""
    path = CORPUS / folder / (relpath + ".jsonl.gz")
    if not path.exists():
        return None
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.startswith("{")]


def with_pandas_xlrd():
    """pandas.read_excel's .xls reader. Debian 12's pandas 1.5 asks for xlrd 2.0.1 by
    version number alone and refuses Debian's xlrd 1.2, which reads .xls as well;
    the version string is raised so that pandas' own reader runs."""
    pandas = pytest.importorskip("pandas")
    xlrd = pytest.importorskip("xlrd")
    if tuple(int(p) for p in xlrd.__version__.split(".")[:2]) < (2, 0):
        xlrd.__version__ = "2.0.1"
    return pandas
