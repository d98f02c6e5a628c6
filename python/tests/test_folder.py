"""A folder of workbooks converted on a thread pool and on a local Dask cluster
of two worker processes gives the frames of a conversion one by one."""

import concurrent.futures
import shutil

import pytest

import tarquell
from conftest import SAMPLE, corpus_files
from test_pandas import AGREEING


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("workbooks")
    shutil.copy(SAMPLE, folder / "sample.xls")
    copied = 1
    for relpath, path, row in corpus_files():
        if relpath in AGREEING or (row["biff"] == "8" and row["encrypted"] == "0" and copied < 16
                                   and "fuzz" not in relpath and int(row["size_bytes"]) < 400_000):
            try:
                tarquell.read_excel(path, sheet_name=None)
            except (tarquell.Error, KeyError, IndexError):
                continue
            shutil.copy(path, folder / f"{copied:02d}_{path.name}")
            copied += 1
    return sorted(str(p) for p in folder.glob("*.xls"))


def convert(path):
    return tarquell.read_excel(path, sheet_name=None)


def assert_same(got, expected):
    import pandas as pd

    assert len(got) == len(expected)
    for frames, wanted in zip(got, expected):
        assert list(frames) == list(wanted)
        for name in frames:
            pd.testing.assert_frame_equal(frames[name], wanted[name])


def test_thread_pool_and_dask_cluster_give_the_frames_of_one_by_one(folder):
    pytest.importorskip("pandas")
    one_by_one = [convert(p) for p in folder]

    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        assert_same(list(pool.map(convert, folder)), one_by_one)

    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        futures = client.map(tarquell.read_excel, folder, sheet_name=None)
        assert_same(client.gather(futures), one_by_one)
        assert len(client.scheduler_info()["workers"]) == 2
