"""kestrel.history on databases that the C++ store recorded: history_driver
(a small program over the store, built with the tests) writes them, this
module lists, gets and verifies them with Python's sqlite3, and its
verification, which hashes each entry by its own code, must agree with the
store's after each kind of change made to the file."""

import datetime
import hashlib
import os
import shutil
import sqlite3
import subprocess

import pytest

from kestrel import history

UTC = datetime.timezone.utc
FIRST = datetime.datetime(2023, 11, 14, 22, 13, 20, tzinfo=UTC)  # sample entries: FIRST + n seconds


def driver_program() -> str:
    given = os.environ.get("KESTREL_HISTORY_DRIVER")
    found = given or shutil.which("history_driver", path=os.environ.get("KESTREL_LIBDIR", ""))
    if not found:
        pytest.fail("history_driver not found: set KESTREL_HISTORY_DRIVER or KESTREL_LIBDIR")
    return found


def driver(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([driver_program(), *args], capture_output=True, text=True, timeout=120)


@pytest.fixture
def recorded(tmp_path):
    """A database of five entries: 1-3 from a reader (two scans of 8-bit
    samples each), 4-5 from files (three profiles of reflectances each)."""
    path = tmp_path / "history.sqlite"
    for args in (["--count", "3", "--scans", "2"], ["--count", "2", "--scans", "3", "--files", "--first", "4"]):
        run = driver("append", str(path), "--tag", "J", *args)
        assert run.returncode == 0, run.stderr
    return path


def tamper(path, sql: str) -> None:
    """Runs SQL with the store's triggers that refuse changes dropped, as
    someone with the sqlite3 shell would."""
    db = sqlite3.connect(path)
    for table in ("entries", "reasons", "symbols", "scans"):
        db.execute(f"DROP TRIGGER IF EXISTS {table}_kept")
        db.execute(f"DROP TRIGGER IF EXISTS {table}_fixed")
    db.executescript(sql)
    db.commit()
    db.close()


def flip_sample(path) -> None:
    db = sqlite3.connect(path)
    for table in ("scans",):
        db.execute(f"DROP TRIGGER IF EXISTS {table}_fixed")
    profile = bytearray(db.execute("SELECT profile FROM scans WHERE entry = 2 AND number = 2").fetchone()[0])
    profile[700] ^= 1
    db.execute("UPDATE scans SET profile = ? WHERE entry = 2 AND number = 2", (bytes(profile),))
    db.commit()
    db.close()


def test_entries_come_back_as_the_store_recorded_them(recorded):
    with history.open(recorded) as h:
        entries = h.list()
        assert [e.id for e in entries] == [1, 2, 3, 4, 5]
        assert [e.time for e in entries] == [FIRST + datetime.timedelta(seconds=n) for n in range(1, 6)]
        assert [e.source for e in entries] == ["reader"] * 3 + ["files"] * 2
        assert [e.command for e in entries] == ["scan"] * 3 + ["grade"] * 2
        assert [e.verdict for e in entries] == ["pass", "pass", "fail", "pass", "pass"]
        assert entries[2].reasons == ("symbol grade 1.4 below the required 1.5",
                                      "X 0.150 mm below the application's 0.170 mm")
        assert entries[0].operator == "A. Prüfer"
        assert [e.symbols[0].data for e in entries] == [b"J-1", b"J-2", b"J-3", b"J-4", b"J-5"]
        assert entries[0].symbols[0] == history.Symbol(1, "Code 39", "]A0", b"J-1", 2.6, "B", "2.5/06/660")

        first = h.get(1)
        assert first.hash == entries[0].hash and first.prev_hash == history.GENESIS_HASH
        assert h.get(2).prev_hash == first.hash
        assert first.reader.SerialNumber == 0x1234 and first.reader.calmin == 2000
        assert first.reader.lastcal == 1700000000 and first.reader.factorycal_when == -1
        assert first.reader.factorycal_user == "Werk 2"
        assert first.reader_port == "/dev/ttyUSB0"
        assert len(first.scans) == 2
        scan = first.scans[0]
        assert (scan.kind, scan.symbol, scan.calmin, scan.calmax, len(scan.samples)) == ("samples", 1, 2000, 58000,
                                                                                          2048)
        assert scan.reflectance is None and scan.origin == ""
        assert scan.options == history.Options(0, 0, 0, 6, 0.0, 660)
        assert first.results_document() == {"command": "scan", "scans": 2, "symbol": {"data": "J-1", "grade": 2.5}}

        files = h.get(4)
        assert files.reader is None
        assert [s.origin for s in files.scans] == ["label-1.csv", "label-2.csv", "label-3.csv"]
        scan = files.scans[2]
        assert scan.kind == "reflectance" and scan.samples is None and scan.calmin is None
        assert len(scan.reflectance) == 2048 and all(0 <= r <= 1 for r in scan.reflectance)
        assert all(r * 255 == pytest.approx(round(r * 255)) for r in scan.reflectance)
        assert scan.options == history.Options(2, 1, 0, 0, 0.0254, -1)
        assert scan.origin_sha256 == "a" * 63 + "2"

        with pytest.raises(history.HistoryError) as missing:
            h.get(6)
        assert missing.value.kind == "no entry"
        assert str(missing.value) == f"history database {recorded} holds no entry 6"


@pytest.mark.parametrize("filters, ids", [
    ({}, [1, 2, 3, 4, 5]),
    ({"since": FIRST + datetime.timedelta(seconds=3)}, [3, 4, 5]),
    ({"until": FIRST + datetime.timedelta(seconds=3)}, [1, 2]),
    ({"since": 1700000002, "until": 1700000005}, [2, 3, 4]),
    ({"job": "J"}, [1, 2, 3, 4, 5]),
    ({"job": "K"}, []),
    ({"lot": "J-LOT-4"}, [4]),
    ({"data": "J-5"}, [5]),
    ({"data": b"-"}, [1, 2, 3, 4, 5]),
    ({"verdict": "fail"}, [3]),
    ({"verdict": "pass", "since": 1700000003}, [4, 5]),
])
def test_list_filters(recorded, filters, ids):
    with history.open(recorded) as h:
        assert [e.id for e in h.list(**filters)] == ids


def test_a_time_without_a_zone_is_refused(recorded):
    with history.open(recorded) as h, pytest.raises(ValueError, match="without a time zone"):
        h.list(since=datetime.datetime(2023, 11, 14))


@pytest.mark.parametrize("name, change", [
    ("untouched", None),
    ("one value", "UPDATE entries SET lot = 'X' WHERE id = 3"),
    ("a grade", "UPDATE symbols SET grade = 4.0 WHERE entry = 4"),
    ("a reason", "UPDATE reasons SET text = 'none' WHERE entry = 3 AND number = 1"),
    ("a scan's sample", flip_sample),
    ("a middle entry deleted", "DELETE FROM entries WHERE id = 2"),
    ("the newest deleted", "DELETE FROM entries WHERE id = 5"),
    ("the two newest deleted", "DELETE FROM entries WHERE id >= 4"),
    ("the head file removed", lambda path: os.unlink(history.head_path(path))),
    ("the head file behind", lambda path: history.head_path(path).write_text(
        "3 " + history.open(path).get(3).hash + "\n")),
])
def test_verify_agrees_with_the_store(recorded, name, change):
    if isinstance(change, str):
        tamper(recorded, change)
    elif change:
        change(recorded)
    with history.open(recorded) as h:
        report = h.verify()
    store = driver("verify", str(recorded))
    lines = store.stdout.splitlines()
    if report.intact:
        assert store.returncode == 0, store.stdout + store.stderr
        assert lines[0] == f"intact {report.entries}"
    else:
        assert store.returncode == 1, store.stdout + store.stderr
        assert lines[0] == f"broken {report.first_bad}: {report.problem}"
    assert lines[1:] == ([f"note: {report.note}"] if report.note else [])
    expected = {
        "untouched": (True, 0, ""),
        "one value": (False, 3, "entry 3 was changed: what is stored for it no longer gives its hash"),
        "a grade": (False, 4, "entry 4 was changed"),
        "a reason": (False, 3, "entry 3 was changed"),
        "a scan's sample": (False, 2, "entry 2 was changed"),
        "a middle entry deleted": (False, 2, "entry 2 was removed"),
        "the newest deleted": (False, 5, "entry 5 was removed (the head file names entry 5, the database ends at "
                                         "entry 4)"),
        "the two newest deleted": (False, 4, "entries 4 to 5 were removed"),
        "the head file removed": (False, 0, "is missing, so the removal of the newest entries cannot be ruled out"),
        "the head file behind": (True, 0, ""),
    }[name]
    assert (report.intact, report.first_bad) == expected[:2]
    assert expected[2] in report.problem
    if name == "the head file behind":
        assert report.note.startswith("the head file names entry 3; entries 4 to 5 were recorded after")


def test_reading_never_writes(recorded):
    before = hashlib.sha256(recorded.read_bytes()).hexdigest()
    head = history.head_path(recorded).read_bytes()
    with history.open(recorded) as h:
        h.list()
        h.get(4)
        assert h.verify().intact
        with pytest.raises(sqlite3.OperationalError, match="readonly"):
            h._db.execute("CREATE TABLE t (x)")
    assert hashlib.sha256(recorded.read_bytes()).hexdigest() == before
    assert history.head_path(recorded).read_bytes() == head


def test_databases_that_cannot_be_read_give_their_reason(tmp_path, recorded):
    garbage = tmp_path / "garbage.sqlite"
    garbage.write_bytes(b"x" * 4096)
    other = tmp_path / "other.sqlite"
    db = sqlite3.connect(other)
    db.execute("CREATE TABLE notes (text TEXT)")
    db.close()
    tamper(recorded, "PRAGMA user_version = 99")
    cases = [
        (tmp_path / "none.sqlite", "not found", "no history database at"),
        (garbage, "corrupt", "is damaged or is no database"),
        (other, "not history", "not a kestrel history"),
        (recorded, "schema", "has schema version 99"),
    ]
    for path, kind, says in cases:
        with pytest.raises(history.HistoryError) as e:
            history.open(path)
        assert e.value.kind == kind, path
        assert says in str(e.value) and str(path) in str(e.value)


def test_an_empty_database_has_no_entries_and_an_intact_chain(tmp_path):
    path = tmp_path / "history.sqlite"
    path.write_bytes(b"")
    with history.open(path) as h:
        assert h.list() == []
        assert h.verify() == history.ChainReport(True, 0, 0, "", -1, "")


@pytest.mark.parametrize("xdg, home, expected", [
    ("/data/x", "/home/q", "/data/x/kestrel/history.sqlite"),
    (None, "/home/q", "/home/q/.local/share/kestrel/history.sqlite"),
    ("relative", "/home/q", "/home/q/.local/share/kestrel/history.sqlite"),
])
def test_default_path_is_the_programs(monkeypatch, xdg, home, expected):
    if xdg is None:
        monkeypatch.delenv("XDG_DATA_HOME", raising=False)
    else:
        monkeypatch.setenv("XDG_DATA_HOME", xdg)
    monkeypatch.setenv("HOME", home)
    assert str(history.default_path()) == expected
