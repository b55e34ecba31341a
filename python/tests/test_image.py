"""Grading images through the binding: zint's symbols from files of several
formats (Pillow) and from numpy arrays, turned, coloured and calibrated,
against ZXingReader; the results are the symbol grades grade_symbol
returns; what cannot be read or graded says why."""

import subprocess

import numpy
import pytest
from PIL import Image

import kestrel
from conftest import require_peers


def zint(tmp_path, name, *options):
    require_peers("zint")
    path = tmp_path / name
    subprocess.run(["zint", *options, "--quietzones", "-o", str(path)], check=True, capture_output=True)
    return path


def zxing(*paths):
    """ZXingReader's symbol ("]C0" and the text) of each file."""
    require_peers("ZXingReader")
    out = subprocess.run(["ZXingReader", "-1", *map(str, paths)], capture_output=True, text=True).stdout
    return out


def test_files_of_every_format_grade_as_zxing_reads_them(tmp_path):
    png = zint(tmp_path, "c128.png", "-b", "CODE128", "-d", "Kestrel 2025", "--scale=1.5")
    assert "Kestrel 2025" in zxing(png)
    source = Image.open(png).convert("L")
    files = {"PNG": png}
    for name, save in (("JPEG", lambda p: source.save(p, quality=95, dpi=(300, 300))),
                       ("TIFF", lambda p: source.save(p, dpi=(300, 300))),
                       ("BMP", lambda p: source.save(p, dpi=(300, 300)))):
        files[name] = tmp_path / f"c128.{name.lower()}"
        save(files[name])
    for name, path in files.items():
        result = kestrel.grade_image(path)
        assert len(result.symbols) == 1, (name, result.note)
        symbol = result.symbols[0]
        assert isinstance(symbol, kestrel.SymbolGrade)
        assert symbol.symbol == "]C0Kestrel 2025", name
        assert symbol.decoded_scans == symbol.scans == len(symbol.lines) == 10, name
        assert not result.calibrated
        if name == "PNG":  # zint writes no resolution: the aperture follows X
            assert not result.physical and symbol.notation == "4.0/0.8X/?"
        else:
            assert result.physical and result.dpi == pytest.approx(300, abs=0.05), name
            # X of 3 pixels at 300 dpi, 0.254 mm, takes the aperture 05.
            assert symbol.notation.endswith("/05/?") and symbol.x_mm == pytest.approx(3 * 25.4 / 300, rel=0.01)


def test_arrays_grey_colour_and_turned(tmp_path):
    png = zint(tmp_path, "c39.png", "-b", "CODE39", "-d", "ARRAYS", "--scale=1.5")
    grey = numpy.asarray(Image.open(png).convert("L"))
    expected = "]A0ARRAYS"
    rows = [
        ("uint8", grey, {}),
        ("uint16", grey.astype(numpy.uint16) * 257, {}),
        ("floats", grey / 255.0, {}),
        ("a view of every other column", numpy.repeat(grey, 2, axis=1)[:, ::2], {}),
        ("turned 30 degrees", numpy.asarray(Image.fromarray(grey).rotate(30, Image.BILINEAR, expand=True,
                                                                         fillcolor=255)), {}),
        # Red bars on white vanish under red light and show in green.
        ("red ink, green channel", numpy.dstack([numpy.full_like(grey, 255), grey, grey]), {"channel": "green"}),
        ("red ink, white light", numpy.dstack([numpy.full_like(grey, 255), grey, grey]),
         {"wavelength": kestrel.WHITE_LIGHT}),
        ("RGBA, opaque", numpy.dstack([grey, grey, grey, numpy.full_like(grey, 255)]), {}),
    ]
    for name, array, options in rows:
        result = kestrel.grade_image(array, dpi=230, **options)
        assert [s.symbol for s in result.symbols] == [expected], (name, result.note)
    turned = kestrel.grade_image(rows[4][1]).symbols[0]
    assert turned.angle == pytest.approx(-30, abs=0.5)
    red = numpy.dstack([numpy.full_like(grey, 255), grey, grey])
    assert kestrel.grade_image(red).symbols == ()
    assert kestrel.grade_image(red, wavelength=660).note.startswith("no symbol found")


def test_a_card_calibration_sets_rmin_and_rmax_and_is_kept_in_a_file(tmp_path):
    png = zint(tmp_path, "c.png", "-b", "CODE128", "-d", "CARD", "--scale=2.5", "--notext")
    symbol = 30 + numpy.asarray(Image.open(png).convert("L")).astype(float) / 255 * 170
    symbol = numpy.rint(symbol).astype(numpy.uint8)
    card = numpy.hstack([numpy.full((80, 80), 30, numpy.uint8), numpy.full((80, 80), 200, numpy.uint8)])
    calibration = kestrel.calibrate_image(card, 0.04, 0.82)
    assert calibration.light == pytest.approx((30 / 255, 200 / 255))
    calibration.save(tmp_path / "card.cal")
    reused = kestrel.Calibration.load(tmp_path / "card.cal")
    result = kestrel.grade_image(symbol, dpi=385, calibration=reused)
    assert result.calibrated
    params = result.symbols[0].parameters
    assert params[kestrel.Parameter.RMIN].value == pytest.approx(0.04, abs=0.005)
    assert params[kestrel.Parameter.RMIN].value + params[kestrel.Parameter.SC].value == pytest.approx(0.82, abs=0.005)
    with pytest.raises(kestrel.GradeError):
        kestrel.calibrate_image(numpy.full((50, 50), 128, numpy.uint8), 0.04, 0.82)
    (tmp_path / "bad.cal").write_text("dark 0.1 0.05\n")
    with pytest.raises(ValueError, match="a dark and a light line"):
        kestrel.Calibration.load(tmp_path / "bad.cal")


def test_a_label_with_two_symbols_gives_two(tmp_path):
    gs1 = zint(tmp_path, "gs1.png", "-b", "GS1_128", "-d", "[00]095011010000000014", "--scale=2")
    ean = zint(tmp_path, "ean.png", "-b", "EANX", "-d", "590123412345", "--scale=2")
    label = numpy.full((800, 1200), 255, numpy.uint8)
    for path, (x, y) in ((gs1, (40, 480)), (ean, (700, 60))):
        part = numpy.asarray(Image.open(path).convert("L"))
        label[y:y + part.shape[0], x:x + part.shape[1]] = part
    result = kestrel.grade_image(label, dpi=300)
    assert sorted(s.symbol for s in result.symbols) == ["]C100095011010000000014", "]E05901234123457"]


def test_what_cannot_be_read_or_graded_says_why(tmp_path):
    (tmp_path / "text.png").write_text("not an image\n")
    whole = zint(tmp_path, "whole.png", "-b", "CODE39", "-d", "CUT")
    (tmp_path / "cut.png").write_bytes(whole.read_bytes()[:len(whole.read_bytes()) // 2])
    with pytest.raises(FileNotFoundError):
        kestrel.grade_image(tmp_path / "missing.png")
    with pytest.raises(OSError, match="cannot identify image file"):
        kestrel.grade_image(tmp_path / "text.png")
    with pytest.raises(OSError, match="truncated"):
        kestrel.grade_image(tmp_path / "cut.png")
    blank = kestrel.grade_image(numpy.full((100, 200), 255, numpy.uint8))
    assert blank.symbols == () and blank.note == "no symbol found: the image has no contrast"
    with pytest.raises(ValueError, match="unknown channel"):
        kestrel.grade_image(numpy.zeros((10, 10), numpy.uint8), channel="purple")
    with pytest.raises(ValueError, match="floats holds light levels 0..1"):
        kestrel.grade_image(numpy.full((10, 10), 2.0))
    with pytest.raises(ValueError, match="not of shape"):
        kestrel.grade_image(numpy.zeros((10, 10, 7), numpy.uint8))
    with pytest.raises(kestrel.GradeError, match="scan lines 40"):
        kestrel.grade_image(numpy.zeros((10, 10), numpy.uint8), scan_lines=40)
    with pytest.raises(ValueError, match="dpi"):
        kestrel.grade_image(numpy.zeros((10, 10), numpy.uint8), dpi=-1)
