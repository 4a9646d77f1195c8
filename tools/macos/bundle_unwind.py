"""The unwind check of tools/macos/check_bundle.py: does every function of a slice that an exception can pass through
have unwind information a Mac's unwinder will use?

macOS unwinds with the slice's compact unwind table (__unwind_info). The unwinder takes the entry with the largest
start at or below the address: an entry of encoding 0 there means "no unwind information", and the exception ends
the process (std::terminate); an entry in DWARF mode sends it to the __eh_frame FDE at the encoded offset (offset 0:
any FDE that covers the address), and if that FDE does not cover the function the result is the same. lld keeps one
entry for a run of functions with the same encoding, so a function without an entry of its own unwinds with its
neighbour's encoding, which must then fit its own code. Read through llvm-objdump-14 (--unwind-info,
--function-starts, -d, --bind), llvm-nm-14 and llvm-dwarfdump-14 (--eh-frame); FX_OBJDUMP, FX_NM, FX_DWARFDUMP
override them."""
import bisect
import os
import re
import subprocess

UNWIND_HAS_LSDA = 0x40000000
UNWIND_PERSONALITY_MASK = 0x30000000
UNWIND_MODE_MASK = 0x0F000000
DWARF_OFFSET_MASK = 0x00FFFFFF
MODES = {  # compact unwind modes by architecture (Apple's <mach-o/compact_unwind_encoding.h>)
    "x86_64": {"frame": 0x01000000, "dwarf": 0x04000000},
    "arm64": {"frameless": 0x02000000, "dwarf": 0x03000000, "frame": 0x04000000},
}
CALLS = {"x86_64": ("callq", "call"), "arm64": ("bl", "blr")}
# Callees that never let an exception out: a function that calls nothing else (clang's ___clang_call_terminate,
# reached from a landing pad when an exception meets a noexcept function) has no exception passing through it.
NOTHROW_CALLEES = {"___cxa_begin_catch", "__ZSt9terminatev"}
PERSONALITY = "___gxx_personality_v0"
# Functions of the module that catch an exception (mangled-name prefix, where the catch is). Each must have an unwind
# entry of its own with the C++ personality and a language-specific data area, or its catch is never reached.
CATCHERS = [
    ("_plugMain", "ffgl/plug_main.cpp, everything a host call throws"),
    ("__Z13PluginFactoryI8FxPluginEjPP11CFFGLPlugin", "ffgl/plugin_info.h, a failed allocation"),
    ("__ZN4ffgl8dispatch11InstantiateENS_7FFMixedE", "ffgl/instance_calls.cpp, InitGL throwing"),
    ("__ZN2fx14AnalysisWorker5StartEv", "subject/worker.cpp, std::system_error from std::thread"),
    ("__ZN2fx14AnalysisWorker3RunEv", "subject/worker.cpp, memory exhaustion in a job"),
    ("__ZN2fx4LogVEPKc", "log/log.cpp, memory exhaustion queueing a line"),  # the va_list type differs by arch
]


def tool(env, default, *args):
    run = subprocess.run([os.environ.get(env, default), *args], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"{default} {' '.join(args[:-1])}: {run.stderr.strip()[:200]}")
    return run.stdout


def objdump(arch, binary, *args):
    return tool("FX_OBJDUMP", "llvm-objdump-14", "--macho", f"--arch={arch}", *args, binary)


def unwind_table(text):
    """llvm-objdump's --unwind-info: entries [(function start, encoding)], the end of the last one, the function
    starts that have an LSDA, and the personality pointers by index (1-based, as encodings count them)."""
    entries = [(int(m.group(1), 16), int(m.group(2), 16)) for m in re.finditer(
        r"^\s+\[\d+\]: function offset=0x([0-9a-f]+), encoding(?:\[\d+\])?=0x([0-9a-f]+)$", text, re.M)]
    tops = [int(m.group(1), 16) for m in re.finditer(
        r"^\s+\[\d+\]: function offset=0x([0-9a-f]+), 2nd level page offset=", text, re.M)]
    lsda = {int(m.group(1), 16) for m in re.finditer(
        r"^\s+\[\d+\]: function offset=0x([0-9a-f]+), LSDA offset=", text, re.M)}
    personalities = {int(m.group(1)): int(m.group(2), 16) for m in re.finditer(
        r"^\s+personality\[(\d+)\]: 0x([0-9a-f]+)$", text, re.M)}
    return sorted(entries), (tops[-1] if tops else 0), lsda, personalities


def eh_frame_fdes(text):
    """llvm-dwarfdump's --eh-frame: {FDE offset in __eh_frame: (first address, end)}."""
    return {int(m.group(1), 16): (int(m.group(2), 16), int(m.group(3), 16)) for m in re.finditer(
        r"^([0-9a-f]{8}) [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+)$", text, re.M)}


def functions(arch, binary):
    """{start: (name, [(address, mnemonic, operands)])} for every function start of the slice."""
    starts = sorted(int(line, 16) for line in objdump(arch, binary, "--function-starts").splitlines()
                    if re.fullmatch(r"[0-9a-f]+", line.strip()))
    names = {}
    for line in tool("FX_NM", "llvm-nm-14", "-n", "--defined-only", f"--arch={arch}", binary).splitlines():
        parts = line.split()
        if len(parts) == 3:
            names.setdefault(int(parts[0], 16), parts[2])
    code = {start: (names.get(start, hex(start)), []) for start in starts}
    for line in objdump(arch, binary, "-d", "--no-show-raw-insn").splitlines():
        m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            at = bisect.bisect_right(starts, int(m.group(1), 16)) - 1
            if at >= 0:
                code[starts[at]][1].append((int(m.group(1), 16), m.group(2), m.group(3)))
    return code


def call_target(operands):
    stub = re.search(r"symbol stub for: (\S+)", operands)
    return stub.group(1) if stub else operands.split(" ")[0]


def sets_up_frame(arch, body):
    """Whether a function's first instructions build the frame its frame-mode encoding describes."""
    head = [(op, args) for _, op, args in body[:12]]
    if arch == "x86_64":
        return head[:2] == [("pushq", "%rbp"), ("movq", "%rsp, %rbp")]
    saves = any(op == "stp" and args.startswith("x29, x30") for op, args in head)
    return saves and any((op == "add" and args.startswith("x29, sp")) or (op == "mov" and args == "x29, sp")
                         for op, args in head)


def fde_covers(fdes, encoding, start):
    offset = encoding & DWARF_OFFSET_MASK
    spans = [fdes[offset]] if offset in fdes else ([] if offset else list(fdes.values()))
    return any(low <= start < high for low, high in spans)


def entry_fault(arch, encoding, start, body, fdes, calls):
    """What is wrong with the encoding a function unwinds with, or None."""
    mode = encoding & UNWIND_MODE_MASK
    modes = MODES[arch]
    if encoding == 0:
        return "has encoding 0 (no unwind information)"
    if mode == modes["dwarf"] and not fde_covers(fdes, encoding, start):
        offset = encoding & DWARF_OFFSET_MASK
        return f"refers to DWARF unwind information (FDE offset {offset:#x}) that does not cover it"
    if mode == modes["frame"] and not sets_up_frame(arch, body):
        return f"unwinds with a frame encoding ({encoding:#010x}) but its code sets up no frame"
    if mode == modes.get("frameless") and calls:
        return f"unwinds with a frameless encoding ({encoding:#010x}) but makes calls"
    return None


def check_unwind(arch, binary, bound):
    """Returns (faults, lines to print). bound: {address: (dylib, symbol)} from the slice's bind table."""
    entries, end, lsda, personalities = unwind_table(objdump(arch, binary, "--unwind-info"))
    fdes = eh_frame_fdes(tool("FX_DWARFDUMP", "llvm-dwarfdump-14", "--eh-frame", f"--arch={arch}", binary))
    code = functions(arch, binary)
    if not entries:
        return [f"{arch}: no compact unwind table (__unwind_info)"], []
    starts = [start for start, _ in entries]
    own = dict(entries)
    faults, unreachable, throwing, passing = [], [], 0, 0
    for start, (name, body) in sorted(code.items()):
        calls = [call_target(args) for _, op, args in body if op in CALLS[arch]]
        at = bisect.bisect_right(starts, start) - 1
        encoding = entries[at][1] if at >= 0 and start < end else None
        throwing += "___cxa_throw" in calls
        if not [callee for callee in calls if callee not in NOTHROW_CALLEES]:
            # No exception passes through: note only unwind information a crash report could not use either.
            if encoding is not None and encoding & UNWIND_MODE_MASK == MODES[arch]["dwarf"] and \
                    not fde_covers(fdes, encoding, start):
                unreachable.append(name)
            continue
        passing += 1
        problem = "is covered by no unwind entry" if encoding is None else entry_fault(
            arch, encoding, start, body, fdes, calls)
        if problem:
            faults.append(f"{arch}: {name} at {start:#x}, which an exception can pass through (it makes calls), "
                          f"{problem}: a Mac ends the process when an exception reaches it")
    lines = [f"{arch}: unwind table of {len(entries)} entries over {len(code)} functions; the {passing} that "
             f"make calls each unwind with an encoding that fits their code ({throwing} of them throw)"]
    if unreachable:
        lines.append(f"{arch}: {len(unreachable)} function(s) refer to DWARF unwind information (__eh_frame) that "
                     f"does not cover them ({', '.join(unreachable)}); none makes a call an exception could come out "
                     f"of, so only a crash report's backtrace would stop there")
    catch_faults = check_catchers(arch, code, own, lsda, personalities, bound)
    if not catch_faults:
        lines.append(f"{arch}: the {len(CATCHERS)} functions that catch exceptions each have an unwind entry of "
                     f"their own with {PERSONALITY} and a language-specific data area")
    return faults + catch_faults, lines


def check_catchers(arch, code, own, lsda, personalities, bound):
    faults = []
    for prefix, where in CATCHERS:
        found = [(start, name) for start, (name, _) in code.items() if name.startswith(prefix)]
        if len(found) != 1:
            faults.append(f"{arch}: {len(found)} functions named {prefix}... (the catch in {where}), expected one")
            continue
        start, name = found[0]
        encoding = own.get(start)
        personality = personalities.get(((encoding or 0) & UNWIND_PERSONALITY_MASK) >> 28)  # index 0: none
        if encoding is None:
            problem = "has no unwind entry of its own"
        elif encoding & UNWIND_MODE_MASK in (0, MODES[arch]["dwarf"]):
            problem = f"has no compact unwind encoding ({encoding:#010x})"
        elif not encoding & UNWIND_HAS_LSDA or start not in lsda:
            problem = "has no language-specific data area"
        elif personality is None or bound.get(personality, (None, None))[1] != PERSONALITY:
            problem = f"has no personality bound to {PERSONALITY}"
        else:
            continue
        faults.append(f"{arch}: {name}, which catches ({where}), {problem}: the exception is not caught there")
    return faults
