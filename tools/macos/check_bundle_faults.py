#!/usr/bin/env python3
"""Shows that tools/macos/check_bundle.py finds what it is there to find: a copy of a good bundle with one fault put
in per case, each of which the check must refuse with its own message (and the unchanged copy it must pass). The
faults inside a slice are byte edits (tools/macos/macho_edit.py) that leave the slice as a faulty link would: the
x86_64 slice carries no signature, and an edit of the arm64 slice has its page hashes recomputed, as re-signing would,
so that the fault is the only one.
  tools/macos/check_bundle_faults.py PATH/QelFxThermal.bundle"""
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile

import macho_edit as edit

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


def x86_64(bundle):
    return edit.Slice(binary(bundle), "x86_64")


def no_uuid(bundle):
    edit.hide_uuid(x86_64(bundle))


def catcher_encoding_zero(bundle):
    piece = x86_64(bundle)
    edit.set_encoding(piece, piece.function("__ZN2fx14AnalysisWorker5StartEv"), 0)


def fde_not_covering(bundle):
    # What lld 14 leaves for a function compact unwind cannot describe: a DWARF-mode entry whose FDE (here the first
    # of __eh_frame, at offset 0x18) covers some other address.
    piece = x86_64(bundle)
    edit.set_encoding(piece, piece.function("__ZN2fx14AnalysisWorker4PostERKNS_11AnalysisJobEPKhm"), 0x04000018)


def lsda_moved(bundle):
    piece = x86_64(bundle)
    edit.move_lsda(piece, piece.function("__ZN2fx14AnalysisWorker3RunEv"))


def imports_filesystem(bundle):
    # std::condition_variable::wait becomes std::filesystem's status(), in the libc++ dylib from LLVM 9 (macOS 10.15).
    edit.rename_import(x86_64(bundle), "__ZNSt3__118condition_variable4waitERNS_11unique_lockINS_5mutexEEE",
                       "__ZNSt3__14__fs10filesystem8__statusERKNS1_4pathEPNS_10error_codeE")


def imports_llvm14(bundle):
    # std::__thread_local_data() becomes std::bad_function_call's destructor: in the arm64 list, but added in LLVM 14,
    # first in macOS 13.4.
    piece = edit.Slice(binary(bundle), "arm64")
    edit.rename_import(piece, "__ZNSt3__119__thread_local_dataEv", "__ZNSt3__117bad_function_callD1Ev")
    edit.resign(piece)


CASES = [
    # name, fault, what the check must say
    ("unchanged", None, None),
    ("arm64 code edited after signing", edit_arm64_code, "signed pages differ"),
    ("x86_64 slice missing", drop_x86_64, "expected arm64 and x86_64"),
    ("Info.plist not a property list", garble_plist, "cannot be read as a property list"),
    ("package type APPL", application_type, "CFBundlePackageType"),
    ("executable not where Info.plist says", rename_executable, "no executable"),
    ("x86_64 LC_UUID turned into an ignored command", no_uuid, "x86_64: 0 LC_UUID load command(s)"),
    ("x86_64 catching function with unwind encoding 0", catcher_encoding_zero, "has encoding 0"),
    ("x86_64 function unwinding through an FDE of another", fde_not_covering, "that does not cover it"),
    ("x86_64 catching function without its LSDA", lsda_moved, "has no language-specific data area"),
    ("x86_64 importing std::filesystem (macOS 10.15)", imports_filesystem,
     "__ZNSt3__14__fs10filesystem8__statusERKNS1_4pathEPNS_10error_codeE from libc++, which macOS 10.14 does not"),
    ("arm64 importing a libc++ symbol of LLVM 14 (re-signed)", imports_llvm14,
     "__ZNSt3__117bad_function_callD1Ev from libc++, added in LLVM 14, first in macOS 13.4"),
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
