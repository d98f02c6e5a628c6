"""Builds the tarquell Python package: the library's own sources and the
bindings compiled into one extension module, so that `pip install .` needs
nothing beyond a C++17 compiler, Python's headers, pybind11 and nettle."""

import glob
import os
import subprocess

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

ROOT = os.path.dirname(os.path.abspath(__file__))


def sources():
    files = []
    for folder in ("cfb", "compat", "base", "biff", "excel", "python/src"):
        files += sorted(glob.glob(os.path.join(folder, "**", "*.cpp"), root_dir=ROOT, recursive=True))
    # BIFF5 text is converted as the command line converts it, with its code.
    return files + ["tools/tarquell/code_page.cpp"]


def nettle_flags():
    """Compile and link flags of nettle (MD5, SHA-1 and RC4 of encrypted workbooks)."""
    try:
        cflags = subprocess.run(["pkg-config", "--cflags", "nettle"], check=True, capture_output=True,
                                text=True).stdout.split()
        libs = subprocess.run(["pkg-config", "--libs", "nettle"], check=True, capture_output=True,
                              text=True).stdout.split()
        return cflags, libs
    except (OSError, subprocess.CalledProcessError):
        return [], ["-lnettle"]


# Jobs for the compilation of the library's sources: TQ_BUILD_JOBS, else up to 6.
os.environ.setdefault("TQ_BUILD_JOBS", str(min(6, os.cpu_count() or 1)))
ParallelCompile("TQ_BUILD_JOBS").install()

nettle_cflags, nettle_libs = nettle_flags()
extension = Pybind11Extension(
    "tarquell._native",
    sources(),
    include_dirs=["include", "."],
    define_macros=[("TQ_BUILDING_LIBRARY", None)],
    extra_compile_args=["-fvisibility=hidden", "-O2"] + nettle_cflags,
    extra_link_args=["-pthread"] + nettle_libs,
    cxx_std=17,
)

# Beside, not inside, the CMake build folder that the README's commands make.
setup(ext_modules=[extension], options={"build": {"build_base": "build-python"}})
