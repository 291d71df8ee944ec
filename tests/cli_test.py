"""brantor-cli end to end: exit codes, the info line, error pairs and usage errors."""
import os
import pty
import re
import subprocess
import sys
import tempfile

cli, fixtures = sys.argv[1], sys.argv[2]
failures = 0


def run(*args):
    p = subprocess.run([cli, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def check(name, got, want):
    global failures
    if got != want:
        failures += 1
        print(f"FAIL {name}: got {got!r}, want {want!r}")


def on_terminal(*command):
    """Runs the command with stderr on a terminal; what it showed there."""
    master, slave = pty.openpty()
    p = subprocess.Popen(command, stderr=slave, stdout=subprocess.DEVNULL)
    os.close(slave)
    shown = b""
    try:
        while True:
            chunk = os.read(master, 4096)
            if not chunk:
                break
            shown += chunk
    except OSError:
        pass
    os.close(master)
    check(f"exit of {command[1:]}", p.wait(), 0)
    return shown


with tempfile.TemporaryDirectory() as d:
    # The test pictures come from the same builders as the unit tests' fixtures.
    subprocess.run([fixtures, d], check=True)
    gif = os.path.join(d, "gif", "two.gif")
    with open(gif, "rb") as f:
        two = f.read()
    check("info", run("info", gif), (0, "2x2x1, Graphics Interchange Format, LZW\n", ""))

    bmp = os.path.join(d, "out.bmp")
    code, out, err = run("convert", gif, bmp)
    check("convert", (code, out, err), (0, "", ""))
    check("convert info", run("info", bmp), (0, "2x2x8, Microsoft Windows Bitmap, Raw\n", ""))
    with open(bmp, "rb") as f:
        data = f.read()
    check("bmp size", len(data), 1078 + 2 * 4)
    check("bmp rows", data[1078:], bytes([1, 0, 0, 0, 0, 1, 0, 0]))

    # On a terminal the progress shows as one line redrawn in place, cleared at the end.
    text = on_terminal(cli, "convert", gif, bmp).decode()
    check("progress line", all(s in text for s in ("two.gif: Opening", "Decompressing", "100%", "out.bmp: Writing")), True)
    check("one line", "\n" not in text, True)

    # A picture taller than 21 million rows: the bar still counts up to 100 %, and is drawn
    # only when it changes. Nineteen bytes of text map, saved to a device.
    tall = os.path.join(d, "tall.pgm")
    with open(tall, "wb") as f:
        f.write(b"P2 1 30000000 255\n1")
    check("tall size", os.path.getsize(tall), 19)
    shown = on_terminal(cli, "convert", tall, "/dev/null")
    steps = [(label, int(p)) for label, p in re.findall(r"(\w+) +\[[#-]+\] +(\d+)%", shown.decode())]
    converting = [p for label, p in steps if label == "Converting"]
    check("tall bar counts up", converting == sorted(converting) and converting[-1:] == [100], True)
    check("tall bar drawn when it changes", len(steps) == len(set(steps)), True)

    # Into a pipe through /dev/stdout: the reader gets the whole bitmap, as in a file.
    wide = os.path.join(d, "wide.bmp")
    check("wide", run("convert", gif, wide, "--resample", "300x200"), (0, "", ""))
    with open(wide, "rb") as f:
        want = f.read()
    p = subprocess.run([cli, "convert", gif, "/dev/stdout", "--resample", "300x200"], capture_output=True)
    check("stdout pipe", (p.returncode, len(p.stdout), p.stdout == want, p.stderr), (0, 54 + 180000, True, b""))

    missing = os.path.join(d, "missing.gif")
    check("missing", run("info", missing), (1, "", f"ImageImpFile(): Couldn't open file: '{missing}'\n"))
    junk = os.path.join(d, "junk.txt")
    with open(junk, "wb") as f:
        f.write(b"hello, world")
    check("junk", run("convert", junk, bmp), (1, "", "ImageImpFile(): Not a supported image format\n"))

    odd = os.path.join(d, "odd.gif")
    with open(odd, "wb") as f:
        f.write(b"GIF90a" + two[6:])
    check("version warning", run("info", odd),
          (0, "2x2x1, Graphics Interchange Format, LZW\n", "Attention!: Warning! unexpected GIF version number\n"))

    misnamed = os.path.join(d, "really_a_gif.bmp")
    with open(misnamed, "wb") as f:
        f.write(two)
    check("probing", run("info", misnamed)[0], 0)
    check("no probing", run("info", "--no-probe", misnamed), (1, "", "ImageImpFile(): Not a supported image format\n"))

    # Conversions: each routine's own refusal ends with its pair and exit 1.
    big = os.path.join(d, "big.bmp")
    check("resample", run("convert", gif, big, "--resample", "7x5"), (0, "", ""))
    check("resample info", run("info", big), (0, "7x5x24, Microsoft Windows Bitmap, Raw\n", ""))
    thumb = os.path.join(d, "thumb.bmp")
    check("thumb", run("convert", big, thumb, "--thumb", "88x66"), (0, "", ""))
    check("thumb info", run("info", thumb), (0, "88x62x24, Microsoft Windows Bitmap, Raw\n", ""))
    red = os.path.join(d, "red.bmp")
    check("reduce", run("convert", big, red, "--reduce", "16", "--dither", "--fixed"), (0, "", ""))
    check("reduce info", run("info", red), (0, "7x5x8, Microsoft Windows Bitmap, Raw\n", ""))
    check("to24", run("convert", red, red, "--to24"), (0, "", ""))
    check("to24 info", run("info", red), (0, "7x5x24, Microsoft Windows Bitmap, Raw\n", ""))
    check("dither15", run("convert", big, red, "--resample", "3x3", "--dither15"), (0, "", ""))
    check("reduce 1", run("convert", gif, bmp, "--reduce", "1"), (1, "", "clr_Xto8bit: iWantColors not in [2..256]\n"))
    check("reduce 257", run("convert", gif, bmp, "--reduce", "257"), (1, "", "clr_Xto8bit: iWantColors not in [2..256]\n"))
    check("to24 of 24", run("convert", big, bmp, "--to24"), (1, "", "clr_8to24bit(): Source not 8bit\n"))
    check("dither15 of 8", run("convert", gif, bmp, "--dither15"), (1, "", "clr_Dither24to15bit: Src not 24bit\n"))

    # EXIF orientation: the info line and what convert writes are upright; --no-rotate
    # keeps the picture as stored.
    def bmp_pixels(path):
        """(width, height, rows top first of blue, green, red) of a 24-bit BMP."""
        with open(path, "rb") as f:
            b = f.read()
        start, w, h = int.from_bytes(b[10:14], "little"), int.from_bytes(b[18:22], "little"), int.from_bytes(b[22:26], "little")
        stride = (3 * w + 3) // 4 * 4
        rows = [b[start + y * stride:start + y * stride + 3 * w] for y in range(h)]
        return w, h, rows[::-1]

    def upright(w, h, rows, o):
        """The stored rows as orientation o shows them: mirrored, then for 5 to 8 transposed."""
        transpose, mirror_x, mirror_y = [None, (0, 0, 0), (0, 1, 0), (0, 1, 1), (0, 0, 1),
                                         (1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)][o]
        uw, uh = (h, w) if transpose else (w, h)
        out = []
        for y in range(uh):
            row = bytearray()
            for x in range(uw):
                mx, my = (uw - 1 - x if mirror_x else x), (uh - 1 - y if mirror_y else y)
                sx, sy = (my, mx) if transpose else (mx, my)
                row += rows[sy][3 * sx:3 * sx + 3]
            out.append(bytes(row))
        return uw, uh, out

    jpegs = os.path.join(d, "jpeg")
    stored_bmp = os.path.join(d, "stored.bmp")
    check("exif stored", run("convert", os.path.join(jpegs, "exif_blocks.jpg"), stored_bmp), (0, "", ""))
    stored = bmp_pixels(stored_bmp)
    for o in range(1, 9):
        turned = os.path.join(jpegs, f"exif{o}.jpg")
        size = "16x24" if o >= 5 else "24x16"
        check(f"exif{o} info", run("info", turned), (0, f"{size}x24, Joint Photographic Experts Group, HuffDCT\n", ""))
        check(f"exif{o} info as stored", run("info", turned, "--no-rotate"),
              (0, "24x16x24, Joint Photographic Experts Group, HuffDCT\n", ""))
        out = os.path.join(d, f"exif{o}.bmp")
        check(f"exif{o} convert", run("convert", turned, out), (0, "", ""))
        check(f"exif{o} pixels", bmp_pixels(out) == upright(*stored, o), True)
        check(f"exif{o} as stored", (run("convert", turned, out, "--no-rotate")[0], bmp_pixels(out) == stored), (0, True))
        check(f"exif{o} thumb", run("convert", turned, out, "--thumb", "12x12"), (0, "", ""))
        check(f"exif{o} thumb info", run("info", out)[1], "8x12x24, Microsoft Windows Bitmap, Raw\n" if o >= 5
              else "12x8x24, Microsoft Windows Bitmap, Raw\n")

    for args in [(), ("info",), ("convert", gif), ("frobnicate", gif), ("convert", gif, bmp, "--bogus"),
                 ("convert", gif, bmp, "--reduce"), ("convert", gif, bmp, "--reduce", "many"),
                 ("convert", gif, bmp, "--dither"), ("convert", gif, bmp, "--resample", "7"),
                 ("convert", gif, bmp, "--thumb", "-1x5"), ("info", gif, "--no-rotate", "--bogus")]:
        check(f"usage {args}", run(*args)[0], 2)

# The background transparency is composited over: white by default, or --background.
with tempfile.TemporaryDirectory() as d:
    import struct
    pixels = bytes([10, 20, 30, 128, 0, 0, 0, 0, 40, 50, 60, 255, 0, 0, 0, 0])  # two BGRA pixels, a padded row
    alpha_bmp = os.path.join(d, "alpha.bmp")
    with open(alpha_bmp, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + 8, 0, 0, 54) +
                struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 32, 0, 0, 0, 0, 0, 0) + pixels[:8])
    out = os.path.join(d, "out.bmp")

    def composite(bg):
        want = []
        for px in (pixels[0:4], pixels[4:8]):
            want += [(px[c] * px[3] + bg[c] * (255 - px[3]) + 127) // 255 for c in range(3)]
        return want

    for args, bg in [((), (255, 255, 255)), (("--background", "204060"), (0x60, 0x40, 0x20)),
                     (("--background", "a0B0c0"), (0xC0, 0xB0, 0xA0))]:
        check(f"background {args}", run("convert", alpha_bmp, out, *args), (0, "", ""))
        with open(out, "rb") as f:
            written = f.read()
        start = struct.unpack_from("<I", written, 10)[0]
        check(f"background pixels {args}", list(written[start:start + 6]), composite(bg))
    for value in [None, "12345", "1234567", "zzzzzz", "#204060", ""]:
        args = ("convert", alpha_bmp, out, "--background") + ((value,) if value is not None else ())
        code, _, err = run(*args)
        check(f"background usage {value!r}", (code, err.startswith("usage: brantor-cli")), (2, True))

print("cli:", "ok" if failures == 0 else f"{failures} failed")
sys.exit(1 if failures else 0)
