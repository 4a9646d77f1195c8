"""The libc++ import check of tools/macos/check_bundle.py: does the oldest macOS a slice claims (its LC_BUILD_VERSION
minimum) export every symbol the slice binds from /usr/lib/libc++.1.dylib (and, through it, libc++abi)?

A symbol passes when it is in LLVM's ABI list of the libc++ dylib for that architecture (tools/macos/abi/, the
oldest Apple lists LLVM kept: x86_64 of March 2019, between LLVM 8 and 9; arm64 of LLVM 14's development) and, if
LLVM's ABI changelog records it as added in a release, that release's dylib is in that macOS: libc++'s availability
markup names the first macOS of each release (MACOS_OF_LLVM). An ABI list is what trunk libc++ exported on its day,
not what Apple shipped; the changelog narrows the arm64 list (LLVM 14) to what macOS 11 (LLVM 11) has, as far as the
changelog records (it does not record std::format_error's key function, for one). libSystem's symbols are checked
by the link against the stubs (tools/macos/make_stubs.sh), not here."""
import os
import re
import subprocess

ABI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "abi")
LISTS = {"arm64": "arm64-apple-darwin.abilist", "x86_64": "x86_64-apple-darwin.abilist"}
ADDED = "added-in-llvm.txt"
LIBCXX = "libc++"  # how llvm-objdump's bind table names /usr/lib/libc++.1.dylib
# The first macOS whose libc++ is at least a given LLVM release (libc++'s __configuration/availability.h, the
# _LIBCPP_INTRODUCED_IN_LLVM_<n> markup for macOS; LLVM 14's is LLVM 15's).
MACOS_OF_LLVM = {9: (10, 15), 11: (11, 0), 12: (12, 3), 14: (13, 4), 15: (13, 4), 16: (14, 0), 18: (15, 0)}


def names(path):
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def load(arch):
    """(the names the arch's list holds, {name: the LLVM release that added it})"""
    added = {}
    for line in names(os.path.join(ABI, ADDED)):
        release, name = line.split()
        added[name] = int(release)
    return set(names(os.path.join(ABI, LISTS[arch]))), added


def first_macos(release):
    """The first macOS with an LLVM release's dylib; a release without markup counts as the next one with it."""
    later = [version for llvm, version in MACOS_OF_LLVM.items() if llvm >= release]
    return min(later) if later else (99, 0)


def libcxx_faults(arch, min_os, imports, listed, added):
    """One line per symbol in imports that macOS min_os lacks, by the list and the changelog."""
    faults, system = [], f"macOS {min_os[0]}.{min_os[1]}"
    for name in sorted(imports):
        if name not in listed:
            faults.append(f"{arch}: imports {name} from libc++, which {system} does not export (not in "
                          f"tools/macos/abi/{LISTS[arch]})")
        elif name in added and first_macos(added[name]) > min_os:
            first = first_macos(added[name])
            faults.append(f"{arch}: imports {name} from libc++, added in LLVM {added[name]}, first in macOS "
                          f"{first[0]}.{first[1]}: {system} does not export it")
    return faults


def bind_table(arch, binary):
    """{address: (dylib, symbol)} of the slice's bind and lazy-bind tables, what dyld binds at load."""
    run = subprocess.run([os.environ.get("FX_OBJDUMP", "llvm-objdump-14"), "--macho", f"--arch={arch}", "--bind",
                          "--lazy-bind", binary], capture_output=True, text=True)
    bound, lazy = {}, False
    for line in run.stdout.splitlines():
        if line.endswith("table:"):
            lazy = line.startswith("Lazy")
            continue
        parts = line.split()
        if len(parts) < 5 or not re.fullmatch(r"0x[0-9A-Fa-f]+", parts[2]):
            continue
        dylib, symbol = (parts[3], parts[4]) if lazy else (parts[5], parts[6]) if len(parts) > 6 else (None, None)
        if symbol:
            bound[int(parts[2], 16)] = (dylib, symbol)
    return bound


def check_imports(arch, min_os, bound):
    """Returns (faults, lines to print)."""
    imports = {symbol for dylib, symbol in bound.values() if dylib == LIBCXX}
    if not imports:
        return [f"{arch}: no libc++ symbol in the bind tables (cannot check what the slice imports)"], []
    listed, added = load(arch)
    faults = libcxx_faults(arch, min_os, imports, listed, added)
    return faults, [] if faults else [
        f"{arch}: the {len(imports)} symbols it binds from libc++ are all in macOS {min_os[0]}.{min_os[1]}'s libc++ "
        f"(tools/macos/abi/{LISTS[arch]}, {len(listed)} names)"]
