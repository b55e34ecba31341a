"""Grading images with the verifier engine: every linear symbol of a
picture found at any rotation, crossed by scan lines across its inspection
band, sampled through a synthetic aperture and graded.

:func:`grade_image` takes an image file (read with Pillow, python3-pil) or a
numpy array (python3-numpy); :func:`calibrate_image` makes a calibration
from the image of a reference card. Neither keeps anything between calls.
"""

from __future__ import annotations

import ctypes
import dataclasses
import enum
import numbers
import os
from typing import Optional, Tuple, Union

from . import _library
from .grading import (Check, MsiCheck, ParameterGrade, SymbolGrade, _options, _parameters, _raise_for, _text,
                      symbol_fields)


class PixelFormat(enum.IntEnum):
    """The engine's pixel formats."""

    GREY8 = 0
    GREY16 = 1


class Transfer(enum.IntEnum):
    """How grey levels encode light: grey = light ** gamma."""

    LINEAR = 0  # grey in proportion to light
    GAMMA = 1  # the stated exponent, as a PNG file's gAMA (0.45455 for 1/2.2)
    SRGB = 2  # the sRGB curve


@dataclasses.dataclass(frozen=True)
class Point:
    """A point in pixels: the top-left pixel's centre is (0, 0), y down."""

    x: float
    y: float


@dataclasses.dataclass(frozen=True)
class ScanLine:
    """One scan line across a symbol: its ends, its samples, its place in
    the bars' height (0 to 1) and its grade."""

    start: Point
    end: Point
    samples: int
    height: float
    grade: float
    letter: str
    decoded: bool
    parameters: Tuple[ParameterGrade, ...]
    failure: str


@dataclasses.dataclass(frozen=True)
class ImageSymbolGrade(SymbolGrade):
    """A symbol found in an image: its :class:`SymbolGrade` over its scan
    lines, and where it lies. ``corners`` outline its bars (the first bar's
    two ends, then the last bar's); ``angle`` is the reading direction in
    degrees (0 along +x, 90 down); ``module_px``, ``bar_height``,
    ``aperture_px`` and ``sample_step`` are in pixels; ``lines`` are the
    scan lines with their grades."""

    corners: Tuple[Point, Point, Point, Point]
    angle: float
    module_px: float
    bar_height: float
    aperture_px: float
    sample_step: float
    lines: Tuple[ScanLine, ...]


@dataclasses.dataclass(frozen=True)
class ImageGrade:
    """Every symbol of an image (``symbols``, none when ``note`` says why),
    whether reflectance was calibrated (else it is the linear light of the
    grey), whether the resolution was known (else the aperture was 0.8 X),
    and the resolution, transfer curve and gamma applied."""

    symbols: Tuple[ImageSymbolGrade, ...]
    calibrated: bool
    physical: bool
    note: str
    dpi: float
    transfer: Transfer
    gamma: float


@dataclasses.dataclass(frozen=True)
class Calibration:
    """A reference card's dark and light patch: their linear light (0..1)
    and the reflectances the card states. Saved and read in the file format
    of the kestrel program's image calibrations."""

    light: Tuple[float, float]
    reflectance: Tuple[float, float]

    def save(self, path: Union[str, os.PathLike]) -> None:
        with open(path, "w", encoding="ascii") as f:
            f.write("# kestrel image calibration: a patch's linear light (0..1) and its stated reflectance\n")
            f.write(f"dark {self.light[0]:.6f} {self.reflectance[0]:.4f}\n")
            f.write(f"light {self.light[1]:.6f} {self.reflectance[1]:.4f}\n")

    @classmethod
    def load(cls, path: Union[str, os.PathLike]) -> "Calibration":
        patches = {}
        with open(path, encoding="ascii") as f:
            for number, line in enumerate(f, 1):
                if not line.strip() or line.startswith("#"):
                    continue
                fields = line.split()
                try:
                    name, light, reflectance = fields[0], float(fields[1]), float(fields[2])
                except (IndexError, ValueError):
                    raise ValueError(f"{path}:{number}: not a line 'dark|light LIGHT REFLECTANCE'") from None
                if name not in ("dark", "light") or len(fields) != 3 or not (0 <= light <= 1 and
                                                                              0 <= reflectance <= 1):
                    raise ValueError(f"{path}:{number}: not a line 'dark|light LIGHT REFLECTANCE' (0..1 each)")
                patches[name] = (light, reflectance)
        if set(patches) != {"dark", "light"}:
            raise ValueError(f"{path}: a calibration needs a dark and a light line")
        return cls((patches["dark"][0], patches["light"][0]), (patches["dark"][1], patches["light"][1]))


# Colour channels, by the light that sees them.
_CHANNELS = {"red": 0, "green": 1, "blue": 2, "grey": None}


def _channel_for(wavelength: Optional[int]) -> Optional[int]:
    """Red for red light and an unknown one (verifiers' usual 660 nm), green
    from 500 nm, blue below; None (the grey of all three) for white light."""
    if wavelength == -1:
        return None
    if wavelength is None or wavelength <= 0 or wavelength >= 600:
        return 0
    return 1 if wavelength >= 500 else 2


class _Pixels:
    """Pixels ready for the engine: a numpy array of one channel, kept alive
    while the engine reads it, and what the file said of them."""

    def __init__(self, array, dpi: float, transfer: Transfer, gamma: float) -> None:
        self.array, self.dpi, self.transfer, self.gamma = array, dpi, transfer, gamma

    def view(self) -> _library.VerifyImage:
        a = self.array
        view = _library.VerifyImage()
        view.pixels = a.ctypes.data
        view.height, view.width = a.shape
        view.row_stride, view.pixel_stride = a.strides
        view.format = PixelFormat.GREY16 if a.dtype.itemsize == 2 else PixelFormat.GREY8
        view.dpi = self.dpi
        return view


def _one_channel(array, channel: Optional[int]):
    """A 2-D array of uint8 or uint16 from a grey or colour array."""
    import numpy

    a = numpy.asarray(array)
    if a.dtype == bool:
        a = a.astype(numpy.uint8) * 255
    elif a.dtype.kind == "f":
        if not numpy.all(numpy.isfinite(a)) or a.min(initial=0) < 0 or a.max(initial=0) > 1:
            raise ValueError("an array of floats holds light levels 0..1")
        a = numpy.rint(a * 65535).astype(numpy.uint16)
    elif a.dtype not in (numpy.uint8, numpy.uint16):
        if a.dtype.kind not in "iu" or a.min(initial=0) < 0 or a.max(initial=0) > 65535:
            raise ValueError(f"pixels of {a.dtype} are not grey levels (uint8, uint16, or floats 0..1)")
        a = a.astype(numpy.uint16)
    if a.ndim == 3 and a.shape[2] in (1, 2, 3, 4):
        top = 65535.0 if a.dtype == numpy.uint16 else 255.0
        colour = a[:, :, :3] if a.shape[2] >= 3 else a[:, :, :1]
        alpha = a[:, :, -1].astype(float) / top if a.shape[2] in (2, 4) else None
        if colour.shape[2] == 1:
            grey = colour[:, :, 0].astype(float)
        elif channel is None:
            grey = colour.astype(float) @ numpy.array([0.299, 0.587, 0.114])
        else:
            grey = colour[:, :, channel].astype(float)
        if alpha is not None:  # transparent parts lie on white paper
            grey = grey * alpha + top * (1 - alpha)
        a = numpy.rint(grey).astype(a.dtype)
    elif a.ndim != 2:
        raise ValueError(f"an image array is height x width, or x 1..4 channels; not of shape {a.shape}")
    if a.strides[1] <= 0 or a.strides[0] == 0:
        a = numpy.ascontiguousarray(a)
    return a


def _read_file(path, channel: Optional[int]) -> _Pixels:
    """An image file through Pillow, with its resolution and transfer curve."""
    import numpy
    from PIL import Image

    with Image.open(path) as image:
        image.load()
        info = dict(image.info)
        if image.mode in ("I;16", "I;16B", "I;16L"):
            array = numpy.asarray(image, dtype=numpy.uint16)
        elif image.mode == "I":
            array = numpy.clip(numpy.asarray(image), 0, 65535).astype(numpy.uint16)
        elif image.mode in ("L", "LA", "RGB", "RGBA"):
            array = numpy.asarray(image)
        else:  # palettes, bitmaps, CMYK...: as RGB, transparency kept
            transparent = image.mode in ("P", "PA") and "transparency" in info or image.mode == "PA"
            array = numpy.asarray(image.convert("RGBA" if transparent else "RGB"))
    dpi = info.get("dpi") or (0, 0)
    dpi_x, dpi_y = float(dpi[0] or 0), float(dpi[1] or 0)
    resolution = (dpi_x if dpi_x == dpi_y else (dpi_x * dpi_y) ** 0.5) if dpi_x > 0 and dpi_y > 0 else 0.0
    transfer, gamma = Transfer.LINEAR, 0.0
    if "srgb" in info:
        transfer = Transfer.SRGB
    elif info.get("gamma"):
        transfer, gamma = Transfer.GAMMA, float(info["gamma"])
    return _Pixels(_one_channel(array, channel), resolution, transfer, gamma)


def _pixels(image, channel: Optional[int]) -> _Pixels:
    if isinstance(image, (str, os.PathLike)):
        return _read_file(image, channel)
    return _Pixels(_one_channel(image, channel), 0.0, Transfer.LINEAR, 0.0)


def _channel(channel: Optional[str], wavelength: Optional[int]) -> Optional[int]:
    if channel is None:
        return _channel_for(wavelength)
    if channel not in _CHANNELS:
        raise ValueError(f"unknown channel {channel!r}; known: {', '.join(_CHANNELS)}")
    return _CHANNELS[channel]


def _image_options(pixels: _Pixels, transfer, gamma, calibration: Optional[Calibration],
                   scan_lines: int, grade_options: _library.VerifyOptions) -> _library.VerifyImageOptions:
    options = _library.VerifyImageOptions()
    options.grade = grade_options
    if isinstance(scan_lines, bool) or not isinstance(scan_lines, numbers.Integral):
        raise TypeError(f"scan_lines is a whole number, not {scan_lines!r}")
    options.scan_lines = int(scan_lines)
    if transfer is None:
        pixels_transfer, pixels_gamma = pixels.transfer, pixels.gamma
    else:
        pixels_transfer = transfer if isinstance(transfer, Transfer) else Transfer[str(transfer).upper()]
        pixels_gamma = 0.0
    if gamma is not None:
        pixels_transfer, pixels_gamma = Transfer.GAMMA, float(gamma)
    options.transfer, options.gamma = pixels_transfer, pixels_gamma
    pixels.transfer, pixels.gamma = Transfer(pixels_transfer), pixels_gamma
    if calibration is not None:
        options.calibrated = 1
        options.calibration.light[:] = [float(v) for v in calibration.light]
        options.calibration.reflectance[:] = [float(v) for v in calibration.reflectance]
    return options


def _point(p: _library.VerifyPoint) -> Point:
    return Point(p.x, p.y)


def _image_symbol(s: _library.VerifyImageSymbol) -> ImageSymbolGrade:
    lines = tuple(ScanLine(_point(l.start), _point(l.end), l.samples, l.height, l.grade, _text(l.letter),
                           bool(l.decoded), _parameters(l.param), _text(l.failure)) for l in s.line[:s.line_count])
    return ImageSymbolGrade(**symbol_fields(s.grade), corners=tuple(_point(c) for c in s.corner), angle=s.angle,
                            module_px=s.module, bar_height=s.bar_height, aperture_px=s.aperture,
                            sample_step=s.sample_step, lines=lines)


def grade_image(image, *, dpi: Optional[float] = None, aperture: int = 0, wavelength: Optional[int] = None,
                scan_lines: int = 10, transfer: Union[Transfer, str, None] = None, gamma: Optional[float] = None,
                calibration: Optional[Calibration] = None, channel: Optional[str] = None,
                symbology: object = None, check: object = Check.NONE,
                msi_check: object = MsiCheck.MOD10) -> ImageGrade:
    """Finds and grades every linear symbol of an image; returns an
    :class:`ImageGrade` whose ``symbols`` are :class:`ImageSymbolGrade`
    objects, each a :class:`SymbolGrade` (as :func:`grade_symbol` returns)
    with its outline and scan lines.

    ``image`` is a file name (PNG, JPEG, TIFF, BMP, PGM/PPM... through
    Pillow, with the file's resolution and its gAMA or sRGB curve) or a
    numpy array: height x width of uint8, uint16 or floats 0..1 (linear
    light), or with 3 or 4 channels (colour, alpha). Colour is reduced to
    ``channel`` ("red", "green", "blue", "grey"), by default the one the
    light sees: red for red light and an unknown one, grey for white light.

    ``dpi`` gives the resolution (a file's own otherwise; without one the
    aperture is 0.8 X and the notation says so). ``aperture`` is the
    aperture's reference number (its diameter in mils; 0 chooses it by X),
    ``wavelength`` the light in nm for the notation (:data:`WHITE_LIGHT`,
    None unknown). ``transfer`` ("linear", "srgb", or a :class:`Transfer`)
    or ``gamma`` override the file's curve. ``calibration`` (from
    :func:`calibrate_image` or :meth:`Calibration.load`) turns light into
    reflectance; without one reflectance is the linear light, uncalibrated.
    ``symbology``, ``check`` and ``msi_check`` are :func:`grade`'s.

    A file that cannot be read raises OSError (FileNotFoundError, or
    Pillow's UnidentifiedImageError and its truncation errors); bad options
    ValueError or TypeError; what the engine refuses :class:`GradeError`.
    """
    pixels = _pixels(image, _channel(channel, wavelength))
    if dpi is not None:
        if isinstance(dpi, bool) or not isinstance(dpi, numbers.Real) or not dpi >= 0:
            raise ValueError(f"dpi is a number of pixels per inch, not {dpi!r}")
        pixels.dpi = float(dpi)
    options = _image_options(pixels, transfer, gamma, calibration, scan_lines,
                             _options(symbology, check, msi_check, aperture, wavelength))
    result = _library.VerifyImageResult()
    view = pixels.view()
    r = _library.verify().verify_image(ctypes.byref(view), ctypes.byref(options), ctypes.byref(result))
    _raise_for("verify_image", r, result.note)
    return ImageGrade(symbols=tuple(_image_symbol(s) for s in result.symbol[:result.symbol_count]),
                      calibrated=bool(result.calibrated), physical=bool(result.physical), note=_text(result.note),
                      dpi=pixels.dpi, transfer=pixels.transfer, gamma=pixels.gamma)


def calibrate_image(card, dark: float, light: float, *, transfer: Union[Transfer, str, None] = None,
                    gamma: Optional[float] = None, channel: Optional[str] = None,
                    wavelength: Optional[int] = None) -> Calibration:
    """A :class:`Calibration` from the image of a reference card (a file or
    an array, as :func:`grade_image` takes them) holding a dark and a light
    patch whose reflectances the card states as ``dark`` and ``light``.
    :class:`GradeError` when the card shows no two distinct patches."""
    pixels = _pixels(card, _channel(channel, wavelength))
    options = _image_options(pixels, transfer, gamma, None, 0, _options())
    calibration = _library.VerifyCalibration()
    view = pixels.view()
    r = _library.verify().verify_image_calibrate(ctypes.byref(view), ctypes.byref(options), float(dark),
                                                 float(light), ctypes.byref(calibration))
    _raise_for("verify_image_calibrate", r,
               b"the card shows no dark and light patch 0.05 apart, or its reflectances are not 0 <= dark < "
               b"light <= 1" if r else b"")
    return Calibration(tuple(calibration.light), tuple(calibration.reflectance))
