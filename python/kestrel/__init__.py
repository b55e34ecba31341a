"""Kestrel for Python: the barcode verifier's reader, its engine and its
plug-ins.

A pure-Python binding over ctypes of libkestrel (readers, scans,
calibration), of libkestrel-verify (decoding and grading scans and images)
and of the symbology application plug-in modules. The libraries are looked for in
KESTREL_LIBDIR when that variable is set, else through the system's loader
path. kestrel.history reads the verification history that the kestrel
program records, with Python's sqlite3 and no library.

The library keeps one reader per process: open one reader at a time, from
one thread.
"""

from . import history
from .errors import GradeError, GradeResult, KestrelError, ReaderBusyError, Result, ScanError, ScanTimeout
from ._library import LibraryNotFound
from .grading import (WHITE_LIGHT, Check, Element, MsiCheck, Parameter, ParameterGrade, QuietZone, ScanGrade,
                      SymbolGrade, Symbology, grade, grade_symbol)
from .image import (Calibration, ImageGrade, ImageSymbolGrade, PixelFormat, Point, ScanLine, Transfer,
                    calibrate_image, grade_image)
from .plugins import Answer, PluginResult, interpret, plugin_directory
from .reader import FoundReader, Reader, ReaderInfo, Scan, find_readers, open

__version__ = "1.0.0"

__all__ = [
    "Answer", "Calibration", "Check", "Element", "FoundReader", "GradeError", "GradeResult", "ImageGrade",
    "ImageSymbolGrade", "KestrelError", "LibraryNotFound", "MsiCheck", "Parameter", "ParameterGrade",
    "PixelFormat", "PluginResult", "Point", "QuietZone", "Reader", "ReaderBusyError", "ReaderInfo", "Result",
    "Scan", "ScanError", "ScanGrade", "ScanLine", "ScanTimeout", "SymbolGrade", "Symbology", "Transfer",
    "WHITE_LIGHT", "calibrate_image", "find_readers", "grade", "grade_image", "grade_symbol", "history",
    "interpret",
    "open", "plugin_directory",
]
