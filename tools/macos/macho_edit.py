"""Byte edits of one slice of a universal Mach-O file, for tools/macos/check_bundle_faults.py: each puts one fault
into a copy of the bundle the way a faulty linker or a faulty edit would leave it, and asserts that the layout is
the one it expects rather than guessing."""
import hashlib
import os
import struct
import subprocess

CPU = {"arm64": 0x0100000C, "x86_64": 0x01000007}
LC_SEGMENT_64 = 0x19
LC_UUID = 0x1B
LC_CODE_SIGNATURE = 0x1D
UNWIND_SECOND_LEVEL_COMPRESSED = 3


class Slice:
    """One architecture's slice of a universal file, read from disk; write() puts bytes back at slice offsets."""

    def __init__(self, path, arch):
        self.path, self.arch = path, arch
        with open(path, "rb") as f:
            data = f.read()
        _, count = struct.unpack_from(">II", data, 0)
        for i in range(count):
            cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            if cputype & 0xFFFFFFFF == CPU[arch]:
                self.offset, self.image = offset, bytearray(data[offset:offset + size])
                return
        raise SystemExit(f"{path}: no {arch} slice")

    def write(self, at, data):
        self.image[at:at + len(data)] = data
        with open(self.path, "r+b") as f:
            f.seek(self.offset + at)
            f.write(data)

    def commands(self):
        """[(file offset of the command, cmd, cmdsize)]"""
        (ncmds,) = struct.unpack_from("<I", self.image, 16)
        found, at = [], 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", self.image, at)
            found.append((at, cmd, size))
            at += size
        return found

    def segment(self, name):
        """(vmaddr, fileoff, filesize) of a segment."""
        for at, cmd, _ in self.commands():
            if cmd == LC_SEGMENT_64 and self.image[at + 8:at + 24].rstrip(b"\0") == name:
                vmaddr, _, fileoff, filesize = struct.unpack_from("<QQQQ", self.image, at + 24)
                return vmaddr, fileoff, filesize
        raise SystemExit(f"{self.arch}: no segment {name}")

    def section(self, segment, name):
        """(file offset, size) of a section."""
        for at, cmd, _ in self.commands():
            if cmd != LC_SEGMENT_64:
                continue
            (nsects,) = struct.unpack_from("<I", self.image, at + 64)
            for k in range(nsects):
                header = at + 72 + 80 * k
                if (self.image[header:header + 16].rstrip(b"\0"), self.image[header + 16:header + 32].rstrip(b"\0")) \
                        == (name, segment):
                    _, size = struct.unpack_from("<QQ", self.image, header + 32)
                    (offset,) = struct.unpack_from("<I", self.image, header + 48)
                    return offset, size
        raise SystemExit(f"{self.arch}: no section {segment},{name}")

    def function(self, name):
        """A function's offset from the image base, as the unwind table counts."""
        listed = subprocess.run([os.environ.get("FX_NM", "llvm-nm-14"), "--defined-only", f"--arch={self.arch}",
                                 self.path], capture_output=True, text=True, check=True).stdout
        for line in listed.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[2] == name:
                return int(parts[0], 16) - self.segment(b"__TEXT")[0]
        raise SystemExit(f"{self.arch}: no function {name}")


def hide_uuid(piece):
    """Turns the LC_UUID command into one of a number no loader knows (0x7e, without the LC_REQ_DYLD bit, so dyld and
    the LLVM tools skip it): the slice is whole, only without a UUID."""
    at = [at for at, cmd, _ in piece.commands() if cmd == LC_UUID]
    assert len(at) == 1
    piece.write(at[0], struct.pack("<I", 0x7E))


def unwind_page(piece, start):
    """(section offset, page offset, index of the entry) of the compressed second-level entry for a function."""
    section, size = piece.section(b"__TEXT", b"__unwind_info")
    u = piece.image[section:section + size]
    _, _, common, _, _, index_offset, index_count = struct.unpack_from("<7I", u, 0)
    for i in range(index_count - 1):
        first, page, _ = struct.unpack_from("<3I", u, index_offset + 12 * i)
        (following,) = struct.unpack_from("<I", u, index_offset + 12 * (i + 1))
        if not first <= start < following:
            continue
        kind, entries_at, entries = struct.unpack_from("<IHH", u, page)
        assert kind == UNWIND_SECOND_LEVEL_COMPRESSED, kind
        for n in range(entries):
            (entry,) = struct.unpack_from("<I", u, page + entries_at + 4 * n)
            if first + (entry & 0xFFFFFF) == start:
                return section, page, n, common
        raise SystemExit(f"{piece.arch}: no unwind entry of its own at {start:#x}")
    raise SystemExit(f"{piece.arch}: {start:#x} is outside the unwind table")


def set_encoding(piece, start, encoding):
    """Gives one function's entry the encoding given, through a page-local encoding of its page (lld leaves the
    page's local encodings empty and the rest of the 4 KiB page zero), the way a linker would write it."""
    section, page, n, common = unwind_page(piece, start)
    base = section + page
    kind, entries_at, entries, local_at, local_count = struct.unpack_from("<IHHHH", piece.image, base)
    assert local_count == 0 and local_at == entries_at + 4 * entries
    assert piece.image[base + local_at:base + local_at + 4] == b"\0" * 4
    piece.write(base + local_at, struct.pack("<I", encoding))
    piece.write(base + 8, struct.pack("<HH", local_at, 1))
    (entry,) = struct.unpack_from("<I", piece.image, base + entries_at + 4 * n)
    piece.write(base + entries_at + 4 * n, struct.pack("<I", (entry & 0xFFFFFF) | (common << 24)))


def move_lsda(piece, start):
    """Moves the LSDA descriptor of a function one byte past its start: the unwinder, which looks it up by the exact
    start, finds no language-specific data area for the function."""
    section, size = piece.section(b"__TEXT", b"__unwind_info")
    u = piece.image[section:section + size]
    index_offset, index_count = struct.unpack_from("<2I", u, 20)
    _, _, first = struct.unpack_from("<3I", u, index_offset)
    _, _, last = struct.unpack_from("<3I", u, index_offset + 12 * (index_count - 1))
    for at in range(first, last, 8):
        (function,) = struct.unpack_from("<I", u, at)
        if function == start:
            piece.write(section + at, struct.pack("<I", start + 1))
            return
    raise SystemExit(f"{piece.arch}: no LSDA descriptor at {start:#x}")


def rename_import(piece, old, new):
    """Renames an imported symbol to another of the same length everywhere the slice's __LINKEDIT names it (the string
    table and the bind opcodes, which name it after a SET_SYMBOL opcode byte 0x40-0x4f): the slice then imports new."""
    assert len(old) == len(new)
    _, fileoff, filesize = piece.segment(b"__LINKEDIT")
    needle, done, at = old.encode() + b"\0", 0, fileoff
    while True:
        at = piece.image.find(needle, at, fileoff + filesize)
        if at < 0:
            break
        if piece.image[at - 1] == 0 or 0x40 <= piece.image[at - 1] <= 0x4F:
            piece.write(at, new.encode())
            done += 1
        at += len(needle)
    assert done >= 2, f"{old} named {done} time(s) in __LINKEDIT"


def resign(piece):
    """Recomputes the ad-hoc signature's page hashes, as re-signing after an edit would (codesign -f -s -)."""
    at = [at for at, cmd, _ in piece.commands() if cmd == LC_CODE_SIGNATURE][0]
    dataoff, _ = struct.unpack_from("<II", piece.image, at + 8)
    (count,) = struct.unpack_from(">I", piece.image, dataoff + 8)
    for i in range(count):
        kind, offset = struct.unpack_from(">II", piece.image, dataoff + 12 + 8 * i)
        if kind != 0:
            continue
        cd = dataoff + offset
        hash_offset, = struct.unpack_from(">I", piece.image, cd + 16)
        slots, limit = struct.unpack_from(">II", piece.image, cd + 28)
        page = 1 << piece.image[cd + 39]
        for n in range(slots):
            digest = hashlib.sha256(piece.image[n * page:min((n + 1) * page, limit)]).digest()
            piece.write(cd + hash_offset + 32 * n, digest)
        return
    raise SystemExit(f"{piece.arch}: no code directory")
