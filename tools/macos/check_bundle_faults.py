#!/usr/bin/env python3
"""Shows that tools/macos/check_bundle.py finds what it is there to find: a copy of a good bundle with one fault put
in per case, each of which the check must refuse with its own message (and the unchanged copy it must pass).
  tools/macos/check_bundle_faults.py PATH/QelFxThermal.bundle"""
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_bundle.py")


def binary(bundle):
    return os.path.join(bundle, "Contents", "MacOS", "QelFxThermal")


def slice_offset(path, cputype):
    with open(path, "rb") as f:
        data = f.read()
    _, count = struct.unpack_from(">II", data, 0)
    for i in range(count):
        kind, _, offset, _, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        if kind & 0xFFFFFFFF == cputype:
            return offset
    raise SystemExit("no such slice")


def edit_arm64_code(bundle):
    path = binary(bundle)
    at = slice_offset(path, 0x0100000C) + 0x4000 + 100  # in the code, past the header page
    with open(path, "r+b") as f:
        f.seek(at)
        byte = f.read(1)
        f.seek(at)
        f.write(bytes([byte[0] ^ 0xFF]))


def drop_x86_64(bundle):
    path = binary(bundle)
    subprocess.run([os.environ.get("FX_LIPO", "llvm-lipo-14"), path, "-extract", "arm64", "-output", path + ".one"],
                   check=True)
    os.replace(path + ".one", path)


def garble_plist(bundle):
    with open(os.path.join(bundle, "Contents", "Info.plist"), "wb") as f:
        f.write(b"<plist><dict><key>CFBundleExecutable</key>")


def application_type(bundle):
    path = os.path.join(bundle, "Contents", "Info.plist")
    with open(path, "rb") as f:
        info = plistlib.load(f)
    info["CFBundlePackageType"] = "APPL"
    with open(path, "wb") as f:
        plistlib.dump(info, f)


def rename_executable(bundle):
    os.rename(binary(bundle), binary(bundle) + "-renamed")


CASES = [
    # name, fault, what the check must say
    ("unchanged", None, None),
    ("arm64 code edited after signing", edit_arm64_code, "signed pages differ"),
    ("x86_64 slice missing", drop_x86_64, "expected arm64 and x86_64"),
    ("Info.plist not a property list", garble_plist, "cannot be read as a property list"),
    ("package type APPL", application_type, "CFBundlePackageType"),
    ("executable not where Info.plist says", rename_executable, "no executable"),
]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_bundle_faults.py PATH/QelFxThermal.bundle")
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, fault, expected in CASES:
            copy = os.path.join(work, name.replace(" ", "-"), "QelFxThermal.bundle")
            shutil.copytree(sys.argv[1], copy)
            if fault:
                fault(copy)
            run = subprocess.run([sys.executable, CHECK, copy], capture_output=True, text=True)
            if expected is None:
                good = run.returncode == 0
            else:
                good = run.returncode != 0 and expected in run.stdout
            print(f"{'ok  ' if good else 'FAIL'}  {name}: check " + ("passes" if run.returncode == 0 else "refuses"))
            if not good:
                print(run.stdout + run.stderr)
                failed = 1
    sys.exit(failed)


if __name__ == "__main__":
    main()
