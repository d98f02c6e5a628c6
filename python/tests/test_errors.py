"""Each failure as its exception, with the message the tarquell program prints; nothing printed."""

import errno
import pickle

import pytest

import tarquell
from conftest import FIXTURES, SAMPLE, run_cli


def cli_reason(path, *options):
    """The reason the tarquell program gives, its password options named as the package's."""
    code, _, err = run_cli("cat", path, *options)
    assert code != 0
    prefix = f"tarquell: {path}: "
    assert err.startswith(prefix), err
    return err[len(prefix):].rstrip("\n").replace("(--password, --password-file or TARQUELL_PASSWORD)",
                                                   "(password=)")


CASES = [
    # fixture, exception, the CLI's exit code
    ("empty.xls", tarquell.NotAWorkbookError, 4),
    ("text.xls", tarquell.NotAWorkbookError, 4),
    ("no_stream.xls", tarquell.NotAWorkbookError, 4),
    ("biff4.xls", tarquell.OldGenerationError, 5),
    ("encrypted.xls", tarquell.PasswordRequiredError, 6),
    ("truncated.xls", tarquell.DamagedError, 7),
]


@pytest.mark.parametrize("name,exception,exit_code", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("as_bytes", [False, True], ids=["path", "bytes"])
def test_each_failure_is_its_exception_with_the_cli_message(name, exception, exit_code, as_bytes, capfd):
    path = FIXTURES / name
    if not path.exists():
        pytest.skip("fixtures not built")
    source = path.read_bytes() if as_bytes else path
    with pytest.raises(exception) as caught:
        tarquell.open(source)
    error = caught.value
    assert isinstance(error, tarquell.Error)
    assert error.reason == cli_reason(path)
    assert str(error) == f"{error.name}: {error.reason}"
    assert error.name == ("<bytes>" if as_bytes else str(path))
    assert run_cli("cat", path)[0] == exit_code
    assert capfd.readouterr() == ("", "")
    # Intact on its way from a worker process.
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.name, copy.reason, str(copy)) == (type(error), error.name, error.reason, str(error))
    assert getattr(copy, "hresult", None) == getattr(error, "hresult", None)


def test_damaged_error_carries_the_hresult():
    with pytest.raises(tarquell.DamagedError) as caught:
        tarquell.open(FIXTURES / "truncated.xls")
    assert caught.value.hresult == 0x80030109
    assert caught.value.reason.endswith("(HRESULT 0x80030109)")


def test_a_wrong_password_is_told_apart():
    path = FIXTURES / "encrypted.xls"
    with pytest.raises(tarquell.WrongPasswordError) as caught:
        tarquell.open(path, password="not the password")
    assert isinstance(caught.value, tarquell.EncryptedError)
    assert caught.value.reason == cli_reason(path, "--password", "not the password")


def test_missing_path_and_directory_are_os_errors(tmp_path):
    missing = tmp_path / "missing.xls"
    with pytest.raises(FileNotFoundError) as caught:
        tarquell.open(missing)
    assert caught.value.errno == errno.ENOENT
    assert caught.value.filename == str(missing)
    assert caught.value.strerror == cli_reason(missing) == "no such file"
    with pytest.raises(IsADirectoryError) as caught:
        tarquell.open(tmp_path)
    assert caught.value.strerror == cli_reason(tmp_path) == "is a directory, not a workbook"


def test_unknown_sheets(capfd):
    with tarquell.open(SAMPLE) as book:
        with pytest.raises(KeyError) as caught:
            book.sheet("Nope")
        assert caught.value.args[0] == (
            f"{SAMPLE}: no visible worksheet 'Nope' (numbers 0 to 1: Sales, Notes – 1900)")
        code, _, err = run_cli("cat", SAMPLE, "--sheet", "Nope")
        assert code == 9 and err == f"tarquell: {caught.value.args[0]}\n"
        with pytest.raises(IndexError, match="no visible worksheet '2'"):
            book.sheet(2)
        with pytest.raises(IndexError):
            book.sheet(-1)
        with pytest.raises(TypeError):
            book.sheet(1.0)
        with pytest.raises(KeyError):
            tarquell.read_excel(SAMPLE, sheet_name=["Sales", "Nope"])
    assert capfd.readouterr() == ("", "")
