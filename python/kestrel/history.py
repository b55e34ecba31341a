"""The verification history that the kestrel program records.

Every verification is an entry of an SQLite database (by default
``$XDG_DATA_HOME/kestrel/history.sqlite``, else
``~/.local/share/kestrel/history.sqlite``), each entry chained to the one
before it by SHA-256, and the newest entry also named in a head file beside
the database (docs/history.md). This module reads the database with
Python's own :mod:`sqlite3`, without libkestrel: :meth:`History.list`
lists entries with filters, :meth:`History.get` gives one with everything
stored for it (its scans' samples or reflectances included), and
:meth:`History.verify` checks the chain. It never writes to the database.

    with kestrel.history.open() as history:
        for entry in history.list(job="J-1", verdict="fail"):
            print(entry.id, entry.time, entry.symbols[0].data, entry.reasons)
        print(history.verify())
"""

from __future__ import annotations

import dataclasses
import datetime
import hashlib
import json
import os
import pwd
import sqlite3
import struct
import urllib.parse
from pathlib import Path
from typing import Any, List, Optional, Sequence, Tuple, Union

from .reader import ReaderInfo

#: The schema version this module knows (PRAGMA user_version), and the
#: oldest it reads: version 2 only lets a verdict be "not checked".
SCHEMA_VERSION = 2
OLDEST_SCHEMA_VERSION = 1
#: PRAGMA application_id of a history database: "KSTR".
APPLICATION_ID = 0x4B535452
#: The hash the first entry holds for the entry before it.
GENESIS_HASH = "0" * 64
#: The version of the byte form hashed into each entry.
FORM = 1

# The columns of each table in the order they are hashed, with their types
# (docs/history.md). The rows of reasons, symbols and scans belong to their
# entry by an entry column, which is not hashed.
_ENTRY_COLUMNS = (
    ("id", "integer"), ("time", "integer"), ("operator", "text"), ("job", "text"), ("lot", "text"),
    ("product", "text"), ("note", "text"), ("command", "text"), ("source", "text"), ("verdict", "text"),
    ("reader", "blob"), ("reader_port", "text"), ("calibration", "text"), ("program_version", "text"),
    ("engine_version", "text"), ("results", "text"), ("form", "integer"), ("prev_hash", "text"),
)
_REASON_COLUMNS = (("number", "integer"), ("text", "text"))
_SYMBOL_COLUMNS = (
    ("number", "integer"), ("symbology", "text"), ("identifier", "text"), ("data", "blob"), ("grade", "real"),
    ("letter", "text"), ("notation", "text"),
)
_SCAN_COLUMNS = (
    ("number", "integer"), ("symbol", "integer"), ("kind", "text"), ("calmin", "integer"), ("calmax", "integer"),
    ("profile", "blob"), ("symbologies", "integer"), ("check_mode", "integer"), ("msi_check", "integer"),
    ("aperture", "integer"), ("mm_per_sample", "real"), ("wavelength", "integer"), ("origin", "text"),
    ("origin_sha256", "text"),
)
_SUMMARY = 10  # the leading entry columns that a list shows

# The reader's record as stored: 302 bytes, little-endian, at its own offsets.
_RECORD = struct.Struct("<6HiHii5Hii257s")
_RECORD_SIZE = 302

Time = Union[datetime.datetime, int, float]


class HistoryError(Exception):
    """The database cannot be read: ``kind`` names why ("not found",
    "corrupt", "not history", "schema", "locked", "permission", "no entry",
    "i/o error"), the message says it with the database's path."""

    def __init__(self, kind: str, message: str) -> None:
        super().__init__(message)
        self.kind = kind


@dataclasses.dataclass(frozen=True)
class Options:
    """The verifier engine's options a scan was graded with (verify.h's
    verify_options_t)."""

    symbologies: int
    check: int
    msi_check: int
    aperture: int
    mm_per_sample: float
    wavelength: int


@dataclasses.dataclass(frozen=True)
class ScanInput:
    """One scan's input as it was graded: 8-bit ``samples`` through
    ``calmin`` and ``calmax`` (kind "samples"), or ``reflectance`` values
    (kind "reflectance"); the file it came from, when it came from one."""

    number: int
    symbol: Optional[int]  # the number of the symbol graded from it
    kind: str
    samples: Optional[bytes]
    calmin: Optional[int]
    calmax: Optional[int]
    reflectance: Optional[Tuple[float, ...]]
    options: Options
    origin: str
    origin_sha256: str


@dataclasses.dataclass(frozen=True)
class Symbol:
    """A symbol graded: its symbology, identifier ("]A0"), data as decoded
    (ISO 8859-1 bytes), symbol grade, letter and notation."""

    number: int
    symbology: str
    identifier: str
    data: bytes
    grade: float
    letter: str
    notation: str


@dataclasses.dataclass(frozen=True)
class EntrySummary:
    """What a list shows of an entry. ``time`` is in UTC; ``verdict`` is
    "pass", "fail", "not checked" (what could be checked is met, not
    everything could be) or "none" (graded against no requirement)."""

    id: int
    time: datetime.datetime
    operator: str
    job: str
    lot: str
    product: str
    note: str
    command: str
    source: str  # "reader" or "files"
    verdict: str
    reasons: Tuple[str, ...]
    symbols: Tuple[Symbol, ...]
    hash: str


@dataclasses.dataclass(frozen=True)
class Entry(EntrySummary):
    """Everything stored for an entry. ``results`` is the record of results,
    the JSON document the kestrel program's outputs render
    (:meth:`results_document` parses it)."""

    reader: Optional[ReaderInfo]
    reader_port: str
    calibration: str
    program_version: str
    engine_version: str
    results: str
    scans: Tuple[ScanInput, ...]
    prev_hash: str

    def results_document(self) -> Any:
        return json.loads(self.results)


@dataclasses.dataclass(frozen=True)
class ChainReport:
    """What :meth:`History.verify` found. ``first_bad`` is the first entry
    changed or removed (0 when none is named); ``problem`` says what was
    found ("" when intact); ``head_id`` is the entry the head file names (-1
    without a readable head file); ``note`` is what is worth knowing but no
    fault."""

    intact: bool
    entries: int
    first_bad: int
    problem: str
    head_id: int
    note: str


def default_path() -> Path:
    """Where the kestrel program records by default: $XDG_DATA_HOME when it
    is an absolute path, else ~/.local/share (HOME, else the password
    database's home), then kestrel/history.sqlite."""
    xdg = os.environ.get("XDG_DATA_HOME", "")
    if xdg.startswith("/"):
        return Path(xdg) / "kestrel" / "history.sqlite"
    home = os.environ.get("HOME") or pwd.getpwuid(os.getuid()).pw_dir
    return Path(home) / ".local" / "share" / "kestrel" / "history.sqlite"


def head_path(database: Union[str, Path]) -> Path:
    """The head file beside a database: PATH.head."""
    return Path(str(database) + ".head")


def open(path: Union[str, Path, None] = None, timeout: float = 5.0) -> History:  # noqa: A001 (the module's verb)
    """Opens the history database at ``path`` (default: :func:`default_path`)
    read-only; ``timeout`` is how long a query waits for another program's
    lock. Raises :class:`HistoryError`."""
    return History(path, timeout)


def _text(raw: Optional[bytes]) -> str:
    return "" if raw is None else raw.decode("utf-8", errors="replace")


def _utc(seconds: int) -> datetime.datetime:
    return datetime.datetime.fromtimestamp(seconds, tz=datetime.timezone.utc)


def _seconds(when: Optional[Time]) -> Optional[int]:
    if when is None or isinstance(when, (int, float)):
        return None if when is None else int(when)
    if when.tzinfo is None:
        raise ValueError("a time without a time zone: give one (datetime.timezone.utc) or seconds since 1970")
    return int(when.timestamp())


def _record(raw: Optional[bytes]) -> Optional[ReaderInfo]:
    if raw is None or len(raw) != _RECORD_SIZE:
        return None
    values = list(_RECORD.unpack(raw[:_RECORD.size]))
    values[-1] = values[-1].split(b"\0", 1)[0].decode("latin-1")
    return ReaderInfo(*values)


class _Form:
    """The bytes hashed for an entry: each value with a type tag, integers
    and reals in 8 bytes big-endian, texts and blobs after their length."""

    def __init__(self) -> None:
        self.parts: List[bytes] = []

    def value(self, kind: str, v: Any) -> None:
        if v is None:
            self.parts.append(b"\0")
        elif kind == "integer":
            self.parts.append(b"\1" + struct.pack(">q", v))
        elif kind == "real":
            self.parts.append(b"\2" + struct.pack(">d", v))
        else:
            data = v if isinstance(v, bytes) else v.encode("utf-8")
            self.parts.append((b"\3" if kind == "text" else b"\4") + struct.pack(">Q", len(data)) + data)

    def rows(self, columns: Sequence[Tuple[str, str]], rows: Sequence[Sequence[Any]]) -> None:
        self.value("integer", len(rows))
        for row in rows:
            for (_, kind), v in zip(columns, row):
                self.value(kind, v)

    def digest(self) -> str:
        return hashlib.sha256(b"".join(self.parts)).hexdigest()


def _entries_text(first: int, last: int) -> str:
    return f"entry {first}" if first == last else f"entries {first} to {last}"


def _removed(first: int, last: int, why: str = "") -> Tuple[int, str]:
    return first, f"{_entries_text(first, last)} {'was' if first == last else 'were'} removed{why}"


def _changed(entry: int, why: str) -> Tuple[int, str]:
    return entry, f"entry {entry} was changed: {why}"


class History:
    """A history database opened read-only. Use it as a context manager, or
    call :meth:`close`."""

    def __init__(self, path: Union[str, Path, None] = None, timeout: float = 5.0) -> None:
        self.path = Path(path) if path is not None else default_path()
        if not self.path.exists():
            raise HistoryError("not found", f"no history database at {self.path}")
        uri = "file:" + urllib.parse.quote(str(self.path.absolute())) + "?mode=ro"
        try:
            self._db = sqlite3.connect(uri, uri=True, timeout=timeout)
        except sqlite3.Error as e:
            raise self._failure(e) from None
        # Texts as stored, byte for byte, for the hashes.
        self._db.text_factory = bytes
        self._empty = False
        try:
            application = self._one("PRAGMA application_id")
            version = self._one("PRAGMA user_version")
            objects = self._one("SELECT count(*) FROM sqlite_schema")
        except HistoryError:
            self._db.close()
            raise
        if application == 0 and version == 0 and objects == 0:
            self._empty = True
        elif application != APPLICATION_ID:
            self._db.close()
            raise HistoryError("not history", f"history database {self.path} is an SQLite database of something "
                                              f"else (application id {application}), not a kestrel history")
        elif not OLDEST_SCHEMA_VERSION <= version <= SCHEMA_VERSION:
            self._db.close()
            raise HistoryError("schema", f"history database {self.path} has schema version {version}; this "
                                         f"module reads versions {OLDEST_SCHEMA_VERSION} to {SCHEMA_VERSION}")

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> History:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def _failure(self, e: sqlite3.Error) -> HistoryError:
        # SQLite's primary result codes (the exception carries them from
        # Python 3.11 on; before, only its message tells).
        code = getattr(e, "sqlite_errorcode", 0) & 0xFF
        message = str(e)
        if code in (5, 6) or "locked" in message:  # SQLITE_BUSY, SQLITE_LOCKED
            kind, what = "locked", "is locked by another program"
        elif code in (11, 26) or "not a database" in message or "malformed" in message:  # CORRUPT, NOTADB
            kind, what = "corrupt", "is damaged or is no database"
        elif code in (3, 14) or "unable to open" in message:  # SQLITE_PERM, SQLITE_CANTOPEN
            kind, what = "permission", "may not be opened"
        else:
            kind, what = "i/o error", "could not be read"
        return HistoryError(kind, f"history database {self.path} {what} ({message})")

    def _query(self, sql: str, parameters: Sequence[Any] = ()) -> List[Tuple[Any, ...]]:
        try:
            return self._db.execute(sql, parameters).fetchall()
        except sqlite3.Error as e:
            raise self._failure(e) from None

    def _one(self, sql: str, parameters: Sequence[Any] = ()) -> Any:
        rows = self._query(sql, parameters)
        return rows[0][0] if rows else None

    def _children(self, table: str, columns: Sequence[Tuple[str, str]], entry: int) -> List[Tuple[Any, ...]]:
        names = ", ".join(name for name, _ in columns)
        return self._query(f"SELECT {names} FROM {table} WHERE entry = ? ORDER BY number", (entry,))

    def _summary(self, row: Sequence[Any], hash_: bytes) -> EntrySummary:
        entry = row[0]
        reasons = tuple(_text(r[1]) for r in self._children("reasons", _REASON_COLUMNS, entry))
        symbols = tuple(Symbol(s[0], _text(s[1]), _text(s[2]), bytes(s[3]), s[4], _text(s[5]), _text(s[6]))
                        for s in self._children("symbols", _SYMBOL_COLUMNS, entry))
        return EntrySummary(row[0], _utc(row[1]), *(_text(v) for v in row[2:10]), reasons, symbols, _text(hash_))

    def list(self, since: Optional[Time] = None, until: Optional[Time] = None, job: Optional[str] = None,
             lot: Optional[str] = None, data: Union[str, bytes, None] = None,
             verdict: Optional[str] = None) -> List[EntrySummary]:
        """The entries that pass every filter given, oldest first: time from
        ``since`` and before ``until`` (aware datetimes or seconds since
        1970 UTC), ``job`` and ``lot`` equal, ``data`` held in a symbol's
        data (a str is taken as ISO 8859-1), ``verdict`` "pass", "fail",
        "not checked" or "none"."""
        if isinstance(data, str):
            data = data.encode("latin-1")
        if self._empty:
            return []
        names = ", ".join(name for name, _ in _ENTRY_COLUMNS[:_SUMMARY])
        rows = self._query(
            f"SELECT {names}, hash FROM entries "
            "WHERE (?1 IS NULL OR time >= ?1) AND (?2 IS NULL OR time < ?2) "
            "AND (?3 IS NULL OR job = ?3) AND (?4 IS NULL OR lot = ?4) AND (?5 IS NULL OR verdict = ?5) "
            "AND (?6 IS NULL OR EXISTS (SELECT 1 FROM symbols "
            "WHERE symbols.entry = entries.id AND instr(symbols.data, ?6) > 0)) ORDER BY id",
            (_seconds(since), _seconds(until), job, lot, verdict, data))
        return [self._summary(row[:_SUMMARY], row[_SUMMARY]) for row in rows]

    def _rows(self, entry: int) -> Optional[Tuple[Tuple[Any, ...], bytes, list, list, list]]:
        names = ", ".join(name for name, _ in _ENTRY_COLUMNS)
        found = self._query(f"SELECT {names}, hash FROM entries WHERE id = ?", (entry,))
        if not found:
            return None
        return (found[0][:-1], found[0][-1], self._children("reasons", _REASON_COLUMNS, entry),
                self._children("symbols", _SYMBOL_COLUMNS, entry), self._children("scans", _SCAN_COLUMNS, entry))

    def get(self, entry: int) -> Entry:
        """The entry of that id with everything stored for it; a
        :class:`HistoryError` of kind "no entry" when there is none."""
        rows = None if self._empty else self._rows(entry)
        if rows is None:
            raise HistoryError("no entry", f"history database {self.path} holds no entry {entry}")
        row, hash_, _, _, scans = rows
        summary = self._summary(row[:_SUMMARY], hash_)
        inputs = []
        for s in scans:
            samples = s[2] == b"samples"
            profile = bytes(s[5])
            reflectance = None if samples else struct.unpack(f"<{len(profile) // 8}d", profile)
            inputs.append(ScanInput(s[0], s[1], _text(s[2]), profile if samples else None, s[3], s[4], reflectance,
                                    Options(*s[6:12]), _text(s[12]), _text(s[13])))
        return Entry(*(getattr(summary, f.name) for f in dataclasses.fields(EntrySummary)),
                     reader=_record(row[10]), reader_port=_text(row[11]), calibration=_text(row[12]),
                     program_version=_text(row[13]), engine_version=_text(row[14]), results=_text(row[15]),
                     scans=tuple(inputs), prev_hash=_text(row[17]))

    def _read_head(self) -> Tuple[str, int, str, str]:
        """("missing" | "unreadable" | "present", id, hash, why)."""
        path = head_path(self.path)
        try:
            text = path.read_bytes()
        except FileNotFoundError:
            return "missing", 0, "", ""
        except OSError as e:
            return "unreadable", 0, "", f"{path}: {e.strerror}"
        parts = text.split(b" ")
        if (len(parts) == 2 and parts[0].isdigit() and 0 < len(parts[0]) <= 18 and len(parts[1]) == 65
                and parts[1].endswith(b"\n") and all(c in b"0123456789abcdef" for c in parts[1][:64])):
            entry, hash_ = int(parts[0]), parts[1][:64].decode()
            if entry != 0 or hash_ == GENESIS_HASH:
                return "present", entry, hash_, ""
            return "unreadable", 0, "", f"{path} names no entry with a hash"
        return "unreadable", 0, "", f"{path} is not a head file (\"ID HASH\" on one line)"

    def verify(self) -> ChainReport:
        """Checks the database file, every entry against its hash and the
        one before it, and the newest against the head file, as ``kestrel
        history verify`` does."""
        head, head_id, head_hash, head_why = self._read_head()
        entries, last, first_bad, problem, note = 0, 0, 0, "", ""
        if not self._empty:
            try:
                self._query("BEGIN")
                check = self._one("PRAGMA integrity_check(1)")
                if check != b"ok":
                    return ChainReport(False, 0, 0, f"the database file is damaged: {_text(check)}",
                                       head_id if head == "present" else -1, "")
                entries = self._one("SELECT count(*) FROM entries")
                prev, expected = GENESIS_HASH, 1
                for (entry,) in self._query("SELECT id FROM entries ORDER BY id"):
                    if entry != expected:
                        first_bad, problem = _removed(expected, entry - 1)
                        break
                    row, hash_, reasons, symbols, scans = self._rows(entry)
                    form = _Form()
                    form.value("text", "kestrel history entry")
                    for (_, kind), v in zip(_ENTRY_COLUMNS, row):
                        form.value(kind, v)
                    form.rows(_REASON_COLUMNS, reasons)
                    form.rows(_SYMBOL_COLUMNS, symbols)
                    form.rows(_SCAN_COLUMNS, scans)
                    stored, prev_hash = _text(hash_), row[-1]
                    if row[-2] != FORM:
                        first_bad, problem = _changed(entry, "its hash form is not one this program knows")
                    elif form.digest() != stored:
                        first_bad, problem = _changed(entry, "what is stored for it no longer gives its hash")
                    elif prev_hash != prev.encode():
                        first_bad, problem = (_changed(1, "it does not start the chain") if entry == 1 else
                                              _changed(entry - 1, f"entry {entry} holds another hash for it"))
                    if problem:
                        break
                    prev, last, expected = stored, entry, expected + 1
            finally:
                self._db.rollback()
        if not problem:
            if head == "missing":
                if last > 0:
                    problem = (f"the head file {head_path(self.path)} is missing, so the removal of the newest "
                               "entries cannot be ruled out")
            elif head == "unreadable":
                problem = head_why
            elif head_id > last:
                where = f"entry {last}" if last else "no entry"
                first_bad, problem = _removed(last + 1, head_id, f" (the head file names entry {head_id}, the "
                                                                 f"database ends at {where})")
            else:
                held = GENESIS_HASH if head_id == 0 else _text(self._one(
                    "SELECT hash FROM entries WHERE id = ?", (head_id,)))
                if held != head_hash:
                    first_bad, problem = _changed(head_id, "the head file holds another hash for it (it, or the "
                                                           "chain up to it, was written again)")
                elif head_id < last:
                    note = (f"the head file names entry {head_id}; {_entries_text(head_id + 1, last)} "
                            f"{'was' if head_id + 1 == last else 'were'} recorded after it was last written "
                            "(a program ended before writing it)")
        return ChainReport(not problem, entries, first_bad, problem, head_id if head == "present" else -1, note)
