"""The exceptions of tarquell, with the messages of the ``tarquell`` command."""

import errno as _errno


class Error(Exception):
    """A workbook that tarquell cannot read.

    ``str(error)`` is ``"NAME: REASON"``, the line the ``tarquell`` command
    prints without its ``tarquell:`` prefix; ``name`` is the path, or the name
    given for bytes or a file object, and ``reason`` the words after it.
    """

    def __init__(self, name, reason):
        super().__init__(f"{name}: {reason}")
        self.name = name
        self.reason = reason

    def __reduce__(self):
        # Pickled whole, so that an error crosses to another process (a Dask client) intact.
        return type(self), (self.name, self.reason)


class NotAWorkbookError(Error):
    """Empty, not a compound file, or a compound file without a Book or Workbook stream."""


class OldGenerationError(Error):
    """A BIFF2, BIFF3 or BIFF4 file from Excel 4 or earlier (only BIFF5 and BIFF8 are read)."""


class EncryptedError(Error):
    """A workbook protected by a file password that no password given opens
    (itself for a FILEPASS record that cannot be read)."""


class PasswordRequiredError(EncryptedError):
    """Encrypted, no password was given, and the default one does not open it."""


class WrongPasswordError(EncryptedError):
    """Encrypted, and the password given does not open it."""


class DamagedError(Error):
    """A workbook whose container or records cannot be read.

    ``hresult`` is the library's error state (an unsigned 32-bit HRESULT such
    as ``0x80030109``), or ``None`` when it met none: the one this workbook's
    import met, also while other threads read workbooks (each thread reads
    back its own error state).
    """

    def __init__(self, name, reason, hresult=None):
        super().__init__(name, reason)
        self.hresult = hresult

    def __reduce__(self):
        return type(self), (self.name, self.reason, self.hresult)


_BY_KIND = {
    "not_workbook": NotAWorkbookError,
    "old_generation": OldGenerationError,
    "encrypted": EncryptedError,
    "password_needed": PasswordRequiredError,
    "wrong_password": WrongPasswordError,
}


def _raise(kind, name, reason, hresult, error):
    """Raises the exception of a problem the compiled part met (its callback)."""
    if kind == "no_file":
        raise FileNotFoundError(_errno.ENOENT, reason, name)
    if kind == "is_directory":
        raise IsADirectoryError(_errno.EISDIR, reason, name)
    if kind == "unreadable":
        code = error or _errno.EIO
        cls = PermissionError if code in (_errno.EACCES, _errno.EPERM) else OSError
        raise cls(code, reason, name)
    if kind == "no_memory":
        raise MemoryError(f"{name}: {reason}")
    if kind == "damaged":
        raise DamagedError(name, reason, hresult or None)
    cls = _BY_KIND.get(kind)
    if cls is None:
        raise RuntimeError(f"{name}: {reason}")
    raise cls(name, reason)
