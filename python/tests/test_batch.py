"""docs/batch.md's program, run as written on a local Dask cluster of two
worker processes over a folder of zint symbols, a blank image and a file
that is no image; its table must hold every file with its grade or reason."""

import csv
import io
import os
import re
import subprocess
import sys

import pytest
from PIL import Image

from conftest import PYTHON_DIR, SOURCE_DIR, require_peers, under_ci


def test_the_batch_example_grades_a_folder_on_a_local_cluster(tmp_path):
    require_peers("zint")
    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        message = "python3-distributed is missing (scripts/install-deps.sh python)"
        pytest.fail(f"{message}, under CI") if under_ci() else pytest.skip(message)
    text = (SOURCE_DIR / "docs" / "batch.md").read_text()
    program = re.findall(r"```python\n(.*?)```", text, re.S)
    printed = re.findall(r"it prints .*?\n\n```\n(.*?)```", text, re.S)
    assert len(program) == 1 and len(printed) == 1
    folder = tmp_path / "labels"
    folder.mkdir()
    for name, options in (("code128.png", ["-b", "CODE128", "-d", "KESTREL"]),
                          ("ean13.png", ["-b", "EANX", "-d", "590123412345"])):
        subprocess.run(["zint", *options, "--quietzones", "--scale=1.5", "-o", str(folder / name)], check=True)
    Image.new("L", (300, 200), 255).save(folder / "blank.png")
    (folder / "notes.png").write_text("a text file named like an image\n")
    (tmp_path / "batch.py").write_text(program[0])
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    if env.get("KESTREL_LIBDIR"):
        env["KESTREL_LIBDIR"] = os.path.abspath(env["KESTREL_LIBDIR"])
    run = subprocess.run([sys.executable, str(tmp_path / "batch.py"), str(folder)], capture_output=True,
                         text=True, env=env, cwd=tmp_path, timeout=240)
    assert run.returncode == 0, run.stderr
    # The page's table, with the real path where it shows "...".
    expected = printed[0].replace("'.../notes.png'", f"'{folder / 'notes.png'}'")
    assert run.stdout == expected
    rows = list(csv.DictReader(io.StringIO(run.stdout)))
    assert [r["file"] for r in rows] == ["blank.png", "code128.png", "ean13.png", "notes.png"]
