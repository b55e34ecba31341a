-- The verification history of kestrel: one entry per verification, with its
-- verdict's reasons, its symbols and each scan's input, every entry chained
-- to the one before it by SHA-256 (docs/history.md).
--
-- A line "-- step N: ..." starts the statements that bring a database from
-- version N-1 to version N, and the step ends by setting user_version to N;
-- the schema's version is the number of its last step. A released step is
-- never edited: a change to the schema is a new step at the end.

-- step 1: entries, their reasons, symbols and scans; changes and deletions refused
PRAGMA application_id = 1263752274; -- "KSTR"

-- One verification. time: seconds since 1970-01-01 UTC. reader: the
-- reader's 302-byte record (little-endian), NULL when the source is files.
-- form: the version of the byte form hashed into hash (docs/history.md).
CREATE TABLE entries (
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  operator TEXT NOT NULL,
  job TEXT NOT NULL,
  lot TEXT NOT NULL,
  product TEXT NOT NULL,
  note TEXT NOT NULL,
  command TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('reader', 'files')),
  verdict TEXT NOT NULL CHECK (verdict IN ('none', 'pass', 'fail')),
  reader BLOB CHECK (reader IS NULL OR length(reader) = 302),
  reader_port TEXT NOT NULL,
  calibration TEXT NOT NULL,
  program_version TEXT NOT NULL,
  engine_version TEXT NOT NULL,
  results TEXT NOT NULL CHECK (json_valid(results)),
  form INTEGER NOT NULL,
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL UNIQUE
) STRICT;
CREATE INDEX entries_time ON entries (time);
CREATE INDEX entries_job ON entries (job);
CREATE INDEX entries_lot ON entries (lot);

-- Why the verdict is what it is, one reason a row, in order from 1.
CREATE TABLE reasons (
  entry INTEGER NOT NULL REFERENCES entries (id),
  number INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (entry, number)
) STRICT, WITHOUT ROWID;

-- Each symbol graded, numbered from 1. data: the decoded bytes after the
-- symbology identifier, as the plug-ins take them (ISO 8859-1, may hold NUL).
CREATE TABLE symbols (
  entry INTEGER NOT NULL REFERENCES entries (id),
  number INTEGER NOT NULL,
  symbology TEXT NOT NULL,
  identifier TEXT NOT NULL,
  data BLOB NOT NULL,
  grade REAL NOT NULL,
  letter TEXT NOT NULL,
  notation TEXT NOT NULL,
  PRIMARY KEY (entry, number)
) STRICT, WITHOUT ROWID;

-- Each scan's input as it was graded, numbered from 1: 8-bit samples (one
-- byte each) through calmin and calmax, or reflectances (8-byte
-- little-endian IEEE 754 numbers), with the engine's options. symbol: the
-- number of the symbol it was graded for, NULL for none.
CREATE TABLE scans (
  entry INTEGER NOT NULL REFERENCES entries (id),
  number INTEGER NOT NULL,
  symbol INTEGER,
  kind TEXT NOT NULL CHECK (kind IN ('samples', 'reflectance')),
  calmin INTEGER,
  calmax INTEGER,
  profile BLOB NOT NULL,
  symbologies INTEGER NOT NULL,
  check_mode INTEGER NOT NULL,
  msi_check INTEGER NOT NULL,
  aperture INTEGER NOT NULL,
  mm_per_sample REAL NOT NULL,
  wavelength INTEGER NOT NULL,
  origin TEXT NOT NULL,
  origin_sha256 TEXT NOT NULL,
  PRIMARY KEY (entry, number),
  FOREIGN KEY (entry, symbol) REFERENCES symbols (entry, number),
  CHECK ((kind = 'samples') = (calmin IS NOT NULL AND calmax IS NOT NULL)),
  CHECK (kind = 'samples' OR length(profile) % 8 = 0)
) STRICT, WITHOUT ROWID;

-- Entries are only ever added: the program never changes or deletes one.
CREATE TRIGGER entries_kept BEFORE DELETE ON entries
BEGIN SELECT RAISE(ABORT, 'history entries are never deleted'); END;
CREATE TRIGGER entries_fixed BEFORE UPDATE ON entries
BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;
CREATE TRIGGER reasons_kept BEFORE DELETE ON reasons
BEGIN SELECT RAISE(ABORT, 'history entries are never deleted'); END;
CREATE TRIGGER reasons_fixed BEFORE UPDATE ON reasons
BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;
CREATE TRIGGER symbols_kept BEFORE DELETE ON symbols
BEGIN SELECT RAISE(ABORT, 'history entries are never deleted'); END;
CREATE TRIGGER symbols_fixed BEFORE UPDATE ON symbols
BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;
CREATE TRIGGER scans_kept BEFORE DELETE ON scans
BEGIN SELECT RAISE(ABORT, 'history entries are never deleted'); END;
CREATE TRIGGER scans_fixed BEFORE UPDATE ON scans
BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;

PRAGMA user_version = 1;

-- step 2: a verdict may be "not checked" (graded, what was checked is met, not everything could be)
-- A CHECK constraint cannot be changed in place, so the entries table is
-- built again with every row as it was (hashes included), and its indexes
-- and triggers with it. The program runs this with foreign keys off and
-- checks them before its commit.
CREATE TABLE entries_new (
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  operator TEXT NOT NULL,
  job TEXT NOT NULL,
  lot TEXT NOT NULL,
  product TEXT NOT NULL,
  note TEXT NOT NULL,
  command TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('reader', 'files')),
  verdict TEXT NOT NULL CHECK (verdict IN ('none', 'pass', 'fail', 'not checked')),
  reader BLOB CHECK (reader IS NULL OR length(reader) = 302),
  reader_port TEXT NOT NULL,
  calibration TEXT NOT NULL,
  program_version TEXT NOT NULL,
  engine_version TEXT NOT NULL,
  results TEXT NOT NULL CHECK (json_valid(results)),
  form INTEGER NOT NULL,
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL UNIQUE
) STRICT;
INSERT INTO entries_new SELECT * FROM entries;
DROP TABLE entries;
ALTER TABLE entries_new RENAME TO entries;
CREATE INDEX entries_time ON entries (time);
CREATE INDEX entries_job ON entries (job);
CREATE INDEX entries_lot ON entries (lot);
CREATE TRIGGER entries_kept BEFORE DELETE ON entries
BEGIN SELECT RAISE(ABORT, 'history entries are never deleted'); END;
CREATE TRIGGER entries_fixed BEFORE UPDATE ON entries
BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;

PRAGMA user_version = 2;
