"""The README's install: a fresh virtual environment that sees the system's
packages, `pip install --no-build-isolation .` from a clean copy of the
sources (no registry asked), then the package reads the sample."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE


def clean_copy(target):
    """The files a fresh clone has (git's list when there is one)."""
    listed = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z"], capture_output=True)
    if listed.returncode == 0 and listed.stdout:
        for name in listed.stdout.decode().split("\0"):
            if name and (SOURCE / name).is_file():
                (target / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(SOURCE / name, target / name)
    else:
        shutil.copytree(SOURCE, target, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("build*", ".git", "__pycache__", "*.egg-info"))


@pytest.mark.skipif(os.environ.get("TQ_SKIP_INSTALL_TEST") == "1", reason="TQ_SKIP_INSTALL_TEST=1")
def test_pip_install_in_a_fresh_virtual_environment(tmp_path):
    clone = tmp_path / "clone"
    clone.mkdir()
    clean_copy(clone)
    venv = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], capture_output=True)
    if made.returncode != 0:
        pytest.skip("no venv module (python3-venv): " + made.stderr.decode()[-200:])
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL")}
    env["PIP_NO_INDEX"] = "1"  # nothing may come from a registry
    install = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "."], cwd=clone,
                             env=env, capture_output=True, text=True)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]
    shown = subprocess.run([str(python), "-c", "import tarquell; print(tarquell.__file__); "
                            "print(tarquell.read_excel('examples/sample.xls'))"],
                           cwd=clone, env=env, capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    where, _, frame = shown.stdout.partition("\n")
    assert pathlib.Path(where).is_relative_to(venv)
    assert "Café crème" in frame and "[3 rows x 9 columns]" in frame
