"""Reads workbooks for test programs running under Wine, which cannot wait
for a Linux program: serve_workbook_reader.py FOLDER WINEPREFIX
Each FOLDER/ID.request ({"path": Windows path, "widths": bool}) is answered
with FOLDER/ID.json, the output of read_workbook.py, or FOLDER/ID.error.
Runs until it is ended."""
import json
import os
import pathlib
import subprocess
import sys
import time

folder = pathlib.Path(sys.argv[1])
prefix = pathlib.Path(sys.argv[2])
reader = pathlib.Path(__file__).with_name("read_workbook.py")


def unix_path(windows_path):
    # "C:\x\y" lives under the prefix's dosdevices/c: link.
    drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
    return prefix / "dosdevices" / (drive + ":") / rest


def answer(request):
    ident = request.stem
    try:
        asked = json.loads(request.read_text(encoding="utf-8"))
        arguments = ["/usr/bin/python3", str(reader), str(unix_path(asked["path"]))]
        if asked.get("widths"):
            arguments.append("--widths")
        done = subprocess.run(arguments, capture_output=True, timeout=60)
        name, text = (ident + ".json", done.stdout) if done.returncode == 0 else (ident + ".error", done.stderr)
    except Exception as error:  # any failure goes back to the test as its text
        name, text = ident + ".error", str(error).encode()
    partial = folder / (ident + ".part")
    partial.write_bytes(text)
    os.replace(partial, folder / name)
    request.unlink()


while True:
    for request in sorted(folder.glob("*.request")):
        answer(request)
    time.sleep(0.02)
