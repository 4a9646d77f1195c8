#!/usr/bin/env python3
"""Checks QelFxThermal.bundle as a Mac host would meet it, and says what it found:
  tools/macos/check_bundle.py PATH/QelFxThermal.bundle
- Contents/Info.plist reads back as a property list naming the executable, a bundle identifier, package type BNDL,
  a version and a minimum system version;
- Contents/MacOS/<executable> is one universal binary of exactly two slices, arm64 and x86_64, each a Mach-O bundle
  built for macOS (11.0 and 10.14 at the least) that loads only libSystem and libc++ and exports exactly _plugMain
  and _SetLogCallback (the names through nm: FX_NM, default llvm-nm-14);
- each slice has one LC_UUID (recent macOS releases' dyld refuses to load an image without one);
- each slice's unwind information holds for exceptions (tools/macos/bundle_unwind.py): every function an exception
  can pass through (one that makes a call) unwinds with a real encoding that fits its code, never encoding 0 nor a
  DWARF reference to an FDE that does not cover it; each function of the module that catches has its own entry with
  the C++ personality and a language-specific data area;
- every symbol a slice binds from libc++ is exported by the libc++ of the oldest macOS the slice claims, by LLVM's
  ABI lists and changelog kept in tools/macos/abi/ (tools/macos/bundle_imports.py);
- the arm64 slice carries an ad-hoc code signature whose SHA-256 page hashes match the slice as it is now (any edit
  after the link breaks them, and Apple Silicon refuses to run the slice). An x86_64 signature, if any, is checked
  the same way.
Exits non-zero with one line per fault."""
import hashlib
import os
import plistlib
import struct
import subprocess
import sys
import uuid

from bundle_imports import bind_table, check_imports
from bundle_unwind import check_unwind

CPU = {0x0100000C: "arm64", 0x01000007: "x86_64"}
MIN_OS = {"arm64": (11, 0), "x86_64": (10, 14)}
ALLOWED_LIBRARIES = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libc++.1.dylib"}
EXPORTS = ["_SetLogCallback", "_plugMain"]
LOAD_DYLIB_COMMANDS = {0xC, 0x80000018, 0x8000001F, 0x20, 0x80000023}  # load, weak, re-export, lazy, upward
LC_UUID = 0x1B
LC_CODE_SIGNATURE = 0x1D
LC_BUILD_VERSION = 0x32
MH_MAGIC_64 = 0xFEEDFACF
MH_BUNDLE = 8
CS_ADHOC = 0x2

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text)


def slices(data):
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != 0xCAFEBABE:
        fault("the executable is not a universal binary")
        return []
    found = []
    for i in range(count):
        cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        found.append((CPU.get(cputype & 0xFFFFFFFF, hex(cputype & 0xFFFFFFFF)), data[offset:offset + size]))
    return found


def load_commands(image):
    magic, _, _, filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", image, 0)
    if magic != MH_MAGIC_64:
        return None, []
    commands, at = [], 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", image, at)
        commands.append((cmd, image[at:at + size]))
        at += size
    return filetype, commands


def check_signature(arch, image, command):
    dataoff, datasize = struct.unpack_from("<II", command, 8)
    blob = image[dataoff:dataoff + datasize]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != 0xFADE0CC0:
        fault(f"{arch}: the code signature is no signature blob")
        return
    for i in range(count):
        kind, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if kind != 0:  # the code directory
            continue
        (cd_magic, _, _, flags, hash_offset, _, _, code_slots, code_limit, hash_size, hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, offset)
        if cd_magic != 0xFADE0C02 or hash_type != 2 or hash_size != 32:
            fault(f"{arch}: the code directory is not a SHA-256 one")
            return
        if not flags & CS_ADHOC:
            fault(f"{arch}: the signature is not ad hoc (flags {flags:#x})")
        if code_limit != dataoff:
            fault(f"{arch}: the signature covers {code_limit} bytes of {dataoff}")
        page = 1 << page_shift
        hashes = blob[offset + hash_offset:offset + hash_offset + 32 * code_slots]
        bad = [n for n in range(code_slots)
               if hashlib.sha256(image[n * page:min((n + 1) * page, code_limit)]).digest() != hashes[32 * n:32 * n + 32]]
        if bad or code_slots * page < code_limit:
            fault(f"{arch}: {len(bad)} of {code_slots} signed pages differ from the binary")
        else:
            print(f"{arch}: ad-hoc signature, {code_slots} pages of {page} bytes, every hash matches")
        return
    fault(f"{arch}: the signature has no code directory")


def check_uuid(arch, commands):
    uuids = [body[8:24] for cmd, body in commands if cmd == LC_UUID]
    if len(uuids) != 1 or not any(uuids[0]):
        fault(f"{arch}: {len(uuids)} LC_UUID load command(s), expected one that is not zero (recent macOS "
              f"releases' dyld refuses to load an image without one: \"missing LC_UUID load command\")")
    else:
        print(f"{arch}: UUID {uuid.UUID(bytes=uuids[0])}")


def check_slice(arch, image, binary):
    filetype, commands = load_commands(image)
    if filetype != MH_BUNDLE:
        fault(f"{arch}: not a 64-bit Mach-O bundle")
        return
    libraries, min_os = set(), MIN_OS[arch]
    for cmd, body in commands:
        if cmd in LOAD_DYLIB_COMMANDS:
            (name_offset,) = struct.unpack_from("<I", body, 8)
            libraries.add(body[name_offset:].split(b"\0")[0].decode())
        if cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", body, 8)
            version = (minos >> 16, (minos >> 8) & 0xFF)
            if platform != 1 or version < MIN_OS[arch]:
                fault(f"{arch}: built for platform {platform}, system {version}")
            min_os = version
            print(f"{arch}: macOS {version[0]}.{version[1]} or later, {len(image)} bytes")
    check_uuid(arch, commands)
    if not libraries <= ALLOWED_LIBRARIES or "/usr/lib/libSystem.B.dylib" not in libraries:
        fault(f"{arch}: loads {sorted(libraries)}, expected libSystem and libc++ only")
    else:
        print(f"{arch}: loads {', '.join(sorted(libraries))}")
    nm = os.environ.get("FX_NM", "llvm-nm-14")
    listed = subprocess.run([nm, "-g", "-U", "-arch", arch, binary], capture_output=True, text=True)
    exports = sorted(line.split()[-1] for line in listed.stdout.splitlines() if line.strip())
    if listed.returncode != 0 or exports != EXPORTS:
        fault(f"{arch}: exports {exports}, expected exactly {EXPORTS}")
    else:
        print(f"{arch}: exports {' '.join(exports)}")
    bound = bind_table(arch, binary)
    for check in (lambda: check_unwind(arch, binary, bound), lambda: check_imports(arch, min_os, bound)):
        try:
            found, lines = check()
        except RuntimeError as error:  # a tool that cannot read the slice
            found, lines = [f"{arch}: {error}"], []
        for text in found:
            fault(text)
        for line in lines:
            print(line)
    signature = [body for cmd, body in commands if cmd == LC_CODE_SIGNATURE]
    if signature:
        check_signature(arch, image, signature[0])
    elif arch == "arm64":
        fault("arm64: no code signature (Apple Silicon runs no unsigned code)")
    else:
        print(f"{arch}: not signed (an Intel Mac needs no signature)")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_bundle.py PATH/QelFxThermal.bundle")
    bundle = sys.argv[1]
    try:
        with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as f:
            info = plistlib.load(f)
    except Exception as error:  # plistlib raises the XML parser's own errors too
        fault(f"Contents/Info.plist cannot be read as a property list: {error}")
        info = {}
    executable = info.get("CFBundleExecutable", "")
    for key, want in (("CFBundlePackageType", "BNDL"), ("CFBundleExecutable", "QelFxThermal")):
        if info.get(key) != want:
            fault(f"Info.plist: {key} is {info.get(key)!r}, expected {want!r}")
    for key in ("CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion", "LSMinimumSystemVersion"):
        if not isinstance(info.get(key), str) or not info.get(key):
            fault(f"Info.plist: no {key}")
    if info:
        print("Info.plist: " + ", ".join(f"{key}={info[key]}" for key in sorted(info) if isinstance(info[key], str)))
    binary = os.path.join(bundle, "Contents", "MacOS", executable or "QelFxThermal")
    try:
        with open(binary, "rb") as f:
            data = f.read()
    except OSError as error:
        fault(f"no executable: {error}")
        data = b""
    found = slices(data) if data else []
    if sorted(arch for arch, _ in found) != ["arm64", "x86_64"]:
        fault(f"slices {[arch for arch, _ in found]}, expected arm64 and x86_64")
    for arch, image in found:
        if arch in MIN_OS:
            check_slice(arch, image, binary)
    if faults:
        sys.exit(f"{bundle}: {len(faults)} fault(s)")
    print(f"{bundle}: good")


if __name__ == "__main__":
    main()
