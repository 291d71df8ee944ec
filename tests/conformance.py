"""Decodes every file of a corpus with brantor-cli and compares the pixels with Pillow.

usage: conformance.py BRANTOR_CLI CORPUS_DIR MANIFEST [--write] [--png-reference=PNG_REFERENCE]

The corpus is joined by JPEGs that libjpeg-turbo's cjpeg makes at run time (names
cjpeg/...): every sampling the reader takes, greyscale, odd sizes, qualities, restart
intervals, and progressive and arithmetic files it refuses. Arithmetic-coded and CMYK/YCCK
JPEGs that cjpeg, jpegtran, Pillow and ImageMagick make at run time (names arith/...) are
compared with djpeg too (its PPM where it writes no BMP: CMYK taken to RGB). Netpbm's converters make
IFF ILBM files (ppmtoilbm: 1 to 8 planes, 24 planes, raw and ByteRun1, and HAM, direct
colour and colour-map-only files) and MacPaint files (pbmtomacp, as written and with the
version set to 2, bare and behind a 128-byte block) at run time too (names netpbm/...);
each is compared with that tool's own reading (ilbmtoppm, macptopbm). JPEGs are compared with
djpeg -dct int within a tolerance (JPEG_MIN_PSNR, JPEG_MAX_DIFF). PNGs are compared with
libpng's reading reduced as we show them (tests/png_reference.c): 16-bit samples to
their high byte, alpha and tRNS composited over white, no gamma or bKGD. Portable maps and Sun rasters
that netpbm writes at run time (names netpbm/...) are compared with netpbm's own reading
(pnmtopng, rasttopnm); maps whose maximum value is not 255 differ, as their samples are
shown unscaled.

A JPEG whose EXIF block gives an orientation other than 1 (as Pillow reads it) is
compared with Pillow's decode turned by ImageOps.exif_transpose, within the same
tolerance; the orientation suite (names orient/...) is made at run time from a corpus
photograph: all eight orientations written by Pillow's EXIF writer (little-endian) and
spliced in as big-endian blocks, at an odd size and on 4:2:0 and greyscale files.

Each file's outcome is one of: match, refused <SOURCE: MESSAGE>, differs <how>,
noref (we decode, Pillow cannot), decoded (claimed by one of our readers though it is
another format). Every outcome with an output that is not a plain match carries the
hash of our output file, so that a change in what we write shows in the manifest's
diff. A crash or hang is always a failure. The manifest holds the reviewed outcome of
every file; a file missing from it must match or be refused.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from PIL import Image, ImageOps
except ImportError:
    print("conformance: Pillow and numpy are missing; skipped")
    sys.exit(77)

OURS = {"bmp", "dib", "rle", "ico", "cur", "gif", "jpg", "jpeg", "jif", "png", "tif", "tiff",
        "iff", "lbm", "bbm", "mac", "neo"}
# Files made at run time by netpbm's writers: path -> (extra brantor-cli options, the
# netpbm reader command whose output is the reference).
NETPBM = {}
# Portable maps and Sun rasters; ".pnm" names no row of ours, but its files are found by content.
OURS |= {"pbm", "pgm", "ppm", "pnm", "ras", "sun"}
NETPBM_DIR = None  # the portable maps and Sun rasters netpbm makes at run time
OURS |= {"pcx", "pic", "tga"}
OURS |= {"webp"}
PNG_REFERENCE = None
# Files made at run time by another program, each with that program's own reading as
# its reference and perhaps further opinions: {path: [(label, reference(path, tmp)), ...]}.
GENERATED_REFERENCE = {}
JPEG = {"jpg", "jpeg", "jif"}
# A JPEG matches libjpeg-turbo's accurate integer decode (djpeg -dct int, fancy
# upsampling) within this tolerance.
JPEG_MIN_PSNR = 45.0
JPEG_MAX_DIFF = 4


def gif_frame_box(path):
    """Left, top, width, height of the first image descriptor, screen size as fallback."""
    with open(path, "rb") as f:
        d = f.read()
    sw, sh, flags = struct.unpack_from("<HHB", d, 6)
    pos = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    while pos < len(d):
        b = d[pos]
        if b == 0x21:
            pos += 2
            while pos < len(d) and d[pos]:
                pos += d[pos] + 1
            pos += 1
        elif b == 0x2C:
            l, t, w, h = struct.unpack_from("<HHHH", d, pos + 1)
            return l, t, w or sw, h or sh
        else:
            break
    return 0, 0, sw, sh


def reference(path, ext):
    im = Image.open(path)
    if ext == "gif":
        im.seek(0)
        l, t, w, h = gif_frame_box(path)
        if (l, t, w, h) != (0, 0) + im.size:
            im = im.crop((l, t, l + w, t + h))
    return shown(im, ext, path)


def tga_without_alpha(path):
    """A Targa whose descriptor gives no alpha bits: its fourth byte is no alpha, whatever
    Pillow and ImageMagick make of it."""
    with open(path, "rb") as f:
        head = f.read(18)
    return len(head) == 18 and head[16] == 32 and head[17] & 0x0F == 0


def shown(im, ext, path=None):
    """Pillow's picture as our readers show it: 16-bit grey by its high byte (Pillow would
    clip it), and for TIFF and Targa alpha composited over white."""
    if im.mode in ("I;16", "I;16B", "I;16L"):
        grey = (np.asarray(im).astype(np.uint16) >> 8).astype(np.uint8)
        return np.repeat(grey[..., None], 3, axis=2)
    if ext == "tga" and path and tga_without_alpha(path):
        return np.asarray(im.convert("RGB"))
    if ext in ("tif", "tiff", "tga") and im.mode in ("RGBA", "LA", "PA", "La", "RGBa"):
        return over_white(np.asarray(im.convert("RGBA")))
    return np.asarray(im.convert("RGB"))


def run_reference(command, out, ok_codes=(0,)):
    """Runs a reference decoder that writes `out`; its pixels as RGB, or None."""
    p = subprocess.run(command, capture_output=True, timeout=60)
    if p.returncode not in ok_codes or not os.path.exists(out):
        return None
    im = np.asarray(Image.open(out).convert("RGB"))
    os.remove(out)
    return im


def imagemagick(path, ext, tmp):
    if ext in ("tif", "tiff") or (ext == "tga" and not tga_without_alpha(path)):
        return imagemagick_alpha(path, tmp)
    png = os.path.join(tmp, "im.png")
    return run_reference(["/usr/bin/convert", path + "[0]", "-alpha", "off", png], png)


def djpeg(path, tmp):
    out = os.path.join(tmp, "ref.bmp")
    # Exit code 2: decoded with warnings (a damaged file).
    got = run_reference(["/usr/bin/djpeg", "-dct", "int", "-bmp", "-outfile", out, path], out, (0, 2))
    if got is None:
        # djpeg writes no BMP of four components; its PPM is CMYK taken to RGB as ours is,
        # each inverted ink times the inverted black over 255, to the nearest.
        out = os.path.join(tmp, "ref.ppm")
        got = run_reference(["/usr/bin/djpeg", "-dct", "int", "-pnm", "-outfile", out, path], out, (0, 2))
    return got


def over_white(rgba):
    """RGBA pixels composited over white as the readers do: (c a + 255 (255 - a)) / 255,
    rounded to nearest."""
    c = rgba[..., :3].astype(np.uint32)
    a = rgba[..., 3:4].astype(np.uint32)
    return ((c * a + 255 * (255 - a) + 127) // 255).astype(np.uint8)


def read_pam(path):
    """An RGB_ALPHA PAM as an array of height x width x 4."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(l.split(b" ", 1) for l in data[:end].splitlines()[1:-1])
    w, h = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    return np.frombuffer(data[end:end + w * h * 4], dtype=np.uint8).reshape(h, w, 4)


def libpng(path, tmp):
    """libpng's reading, its alpha (or tRNS) composited over white."""
    out = os.path.join(tmp, "ref.pam")
    p = subprocess.run([PNG_REFERENCE, path, out], capture_output=True, timeout=60)
    if p.returncode != 0 or not os.path.exists(out):
        return None
    im = over_white(read_pam(out))
    os.remove(out)
    return im


def netpbm_reference(command, tmp):
    out = os.path.join(tmp, "ref.pnm")
    with open(out, "wb") as f:
        p = subprocess.run(command, stdout=f, stderr=subprocess.DEVNULL, timeout=60)
    if p.returncode != 0:
        os.remove(out)
        return None
    return run_reference(["/bin/true"], out)
def netpbm(path, ext, tmp):
    """netpbm's own reading: rasttopnm for a Sun raster, pnmtopng for a portable map."""
    tool = "/usr/bin/rasttopnm" if ext == "ras" else "/usr/bin/pnmtopng"
    out = os.path.join(tmp, "netpbm.ref")
    with open(out, "wb") as f:
        if subprocess.run([tool, path], stdout=f, stderr=subprocess.DEVNULL, timeout=60).returncode != 0:
            os.remove(out)
            return None
    im = np.asarray(Image.open(out).convert("RGB"))
    os.remove(out)
    return im


def compare_jpeg(ours, ref):
    if ref is None:
        return "noref"
    if ours.shape != ref.shape:
        return f"differs size {ours.shape[1]}x{ours.shape[0]} vs {ref.shape[1]}x{ref.shape[0]}"
    d = np.abs(ours.astype(int) - ref.astype(int))
    mse = float((d ** 2).mean())
    psnr = 99.0 if mse == 0 else 10 * np.log10(255 * 255 / mse)
    if psnr >= JPEG_MIN_PSNR and int(d.max()) <= JPEG_MAX_DIFF:
        return "match"
    return f"differs psnr {psnr:.1f} max {int(d.max())}"


def compare(ours, ref):
    if ref is None:
        return "noref"
    if ours.shape != ref.shape:
        return f"differs size {ours.shape[1]}x{ours.shape[0]} vs {ref.shape[1]}x{ref.shape[0]}"
    bad = int(np.any(ours != ref, axis=2).sum())
    return "match" if bad == 0 else f"differs {bad} pixels"


def outcome(cli, path, out_bmp):
    ext = path.rsplit(".", 1)[-1].lower() if "." in os.path.basename(path) else ""
    options, ref_command = NETPBM.get(path, ([], None))
    try:
        p = subprocess.run([cli, "convert", path, out_bmp, *options], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "CRASH timeout"
    if p.returncode < 0 or p.returncode not in (0, 1):
        return f"CRASH exit {p.returncode} {p.stderr.strip()[-200:]}"
    if p.returncode == 1:
        lines = [l for l in p.stderr.splitlines() if l.strip()]
        return "refused " + (lines[-1] if lines else "(no message)")
    with open(out_bmp, "rb") as f:
        digest = " sha256:" + hashlib.sha256(f.read()).hexdigest()[:16]
    if ext not in OURS:
        return "decoded" + digest
    ours = np.asarray(Image.open(out_bmp).convert("RGB"))
    if ref_command:
        got = compare(ours, netpbm_reference(ref_command, os.path.dirname(out_bmp)))
        return got if got == "match" else got + digest
    if ext in JPEG and (upright := exif_transposed(path)) is not None:
        got = compare_jpeg(ours, upright)
        return got if got == "match" else got + digest
    if ext in JPEG:
        got = compare_jpeg(ours, djpeg(path, os.path.dirname(out_bmp)))
        return got if got == "match" else got + digest
    if NETPBM_DIR and path.startswith(NETPBM_DIR) and path not in NETPBM:
        got = compare(ours, netpbm(path, ext, os.path.dirname(out_bmp)))
        return got if got == "match" else got + digest
    if references := GENERATED_REFERENCE.get(path):
        tmp = os.path.dirname(out_bmp)
        got = (compare_jpeg if path in WEBP_LOSSY else compare)(ours, references[0][1](path, tmp))
        if got == "match":
            return got
        # Where the maker reads its own file otherwise, the other readers' opinions are noted.
        others = "".join(f"; {label}: {compare(ours, read(path, tmp))}" for label, read in references[1:])
        return got + others + digest
    if ext == "png" and PNG_REFERENCE:
        got = compare(ours, libpng(path, os.path.dirname(out_bmp)))
        return got if got == "match" else got + digest
    try:
        first = compare(ours, reference(path, ext))
    except Exception:
        first = "noref"
    if first == "match":
        return first
    # Where Pillow cannot read a file or reads it otherwise, ImageMagick is the second opinion.
    second = compare(ours, imagemagick(path, ext, os.path.dirname(out_bmp)))
    return (second if second != "noref" else first) + digest


def exif_transposed(path):
    """Pillow's picture turned upright by ImageOps.exif_transpose when its EXIF orientation
    is 2 to 8; None for any other file (or one Pillow cannot read)."""
    try:
        im = Image.open(path)
        if im.getexif().get(0x0112, 1) not in range(2, 9):
            return None
        return np.asarray(ImageOps.exif_transpose(im).convert("RGB"))
    except Exception:
        return None


def exif_block(orientation, big_endian):
    """A JPEG APP1 EXIF segment whose IFD0 holds a make and the orientation."""
    e = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(e + "HI", 42, 8) + struct.pack(e + "H", 2)
    tiff += struct.pack(e + "HHI4s", 0x010F, 2, 4, b"CAM\0") + struct.pack(e + "HHIHH", 0x0112, 3, 1, orientation, 0)
    tiff += struct.pack(e + "I", 0)
    body = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def make_orientation_suite(corpus, out_dir):
    """JPEGs in each of the eight EXIF orientations: Pillow writes the block for some
    (little-endian), the others get a big-endian block spliced in after their SOI."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(photo):
        return []
    base = Image.open(photo).convert("RGB").resize((61, 37), Image.LANCZOS)
    os.makedirs(out_dir, exist_ok=True)
    made = []
    for o in range(1, 9):
        for kind, im, subsampling in (("rgb444", base, 0), ("rgb420", base, 2), ("grey", base.convert("L"), 0)):
            exif = Image.Exif()
            exif[0x0112] = o
            path = os.path.join(out_dir, f"pillow_{kind}_o{o}.jpg")
            im.save(path, "JPEG", quality=90, subsampling=subsampling, exif=exif.tobytes())
            made.append(path)
            plain = os.path.join(out_dir, "plain.jpg")
            im.save(plain, "JPEG", quality=90, subsampling=subsampling)
            with open(plain, "rb") as f:
                data = f.read()
            os.remove(plain)
            path = os.path.join(out_dir, f"spliced_mm_{kind}_o{o}.jpg")
            with open(path, "wb") as f:
                f.write(data[:2] + exif_block(o, True) + data[2:])
            made.append(path)
    return made


def make_cjpeg_suite(corpus, out_dir):
    """JPEGs of every kind the reader takes (and some it refuses), made by cjpeg from a
    corpus photograph at several sizes. Returns their paths, or [] without cjpeg."""
    cjpeg = "/usr/bin/cjpeg"
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(cjpeg) or not os.path.exists(photo):
        return []
    base = Image.open(photo).convert("RGB")
    sizes = {"1x1": (1, 1), "2x3": (2, 3), "17x9": (17, 9), "33x17": (33, 17), "211x157": (211, 157), "640x480": (640, 480)}
    variants = [("444", ["-sample", "1x1"]), ("422", ["-sample", "2x1"]), ("420", ["-sample", "2x2"]),
                ("440", ["-sample", "1x2"]), ("411", ["-sample", "4x1"]), ("grey", ["-grayscale"])]
    made = []
    os.makedirs(out_dir, exist_ok=True)
    for size_name, size in sizes.items():
        ppm = os.path.join(out_dir, f"src_{size_name}.ppm")
        base.resize(size, Image.LANCZOS).save(ppm)
        jobs = [(f"{v}_{size_name}", args + ["-quality", "85"]) for v, args in variants]
        if size_name == "211x157":
            jobs += [(f"q{q}_{size_name}", ["-sample", "2x2", "-quality", str(q)]) for q in (10, 50, 75, 100)]
            jobs += [(f"restart1B_{size_name}", ["-sample", "2x2", "-restart", "1B"]),
                     (f"restart2_{size_name}", ["-sample", "2x1", "-restart", "2"]),
                     (f"optimize_{size_name}", ["-optimize"]),
                     (f"progressive_{size_name}", ["-progressive"]),
                     (f"arithmetic_{size_name}", ["-arithmetic"])]
        for name, args in jobs:
            path = os.path.join(out_dir, name + ".jpg")
            with open(path, "wb") as f:
                if subprocess.run([cjpeg, *args, ppm], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                    made.append(path)
        os.remove(ppm)
    return made


def make_netpbm_ilbm_suite(corpus, out_dir):
    """ILBM files from ppmtoilbm and MacPaint files from pbmtomacp, made from a corpus
    photograph; each registered in NETPBM with its reference. Returns their paths."""
    tools = ["/usr/bin/ppmtoilbm", "/usr/bin/ilbmtoppm", "/usr/bin/pbmtomacp", "/usr/bin/macptopbm"]
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not all(os.path.exists(t) for t in tools) or not os.path.exists(photo):
        return []
    os.makedirs(out_dir, exist_ok=True)
    base = Image.open(photo).convert("RGB")
    made = []

    def write(name, command, stdin_path, options=(), ref=None):
        path = os.path.join(out_dir, name)
        with open(stdin_path, "rb") as i, open(path, "wb") as o:
            if subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.DEVNULL).returncode != 0:
                os.remove(path)
                return None
        NETPBM[path] = (list(options), ref or [])
        made.append(path)
        return path

    exts = ["iff", "lbm", "bbm"]
    for n, size in enumerate([(37, 23), (211, 157), (640, 480)]):
        ext = exts[n % 3]
        ppm = os.path.join(out_dir, "src.ppm")
        picture = base.resize(size, Image.LANCZOS)
        picture.save(ppm)
        for packing in ("compress", "nocompress"):
            tag = f"{size[0]}x{size[1]}_{packing}"
            for colours in (2, 4, 16, 256):
                q = os.path.join(out_dir, "q.ppm")
                picture.quantize(colours).convert("RGB").save(q)
                planes = colours.bit_length() - 1
                out = f"ilbm{planes}_{tag}.{ext}"
                write(out, ["/usr/bin/ppmtoilbm", "-maxplanes", "8", f"-{packing}"], q)
                if colours == 16:  # a plane more than the colours need
                    write(f"ilbm5of16_{tag}.{ext}", ["/usr/bin/ppmtoilbm", "-fixplanes", "5", f"-{packing}"], q)
                    if n == 0 and packing == "compress":  # BMHD and CMAP, no BODY
                        write("cmaponly_37x23.iff", ["/usr/bin/ppmtoilbm", "-cmaponly"], q)
                os.remove(q)
            write(f"ilbm24_{tag}.{ext}", ["/usr/bin/ppmtoilbm", "-24force", f"-{packing}"], ppm)
        if n == 0:
            # Kinds the reader does not interpret or refuses.
            write("ham6_37x23.iff", ["/usr/bin/ppmtoilbm", "-hamforce"], ppm)
            write("direct555_37x23.iff", ["/usr/bin/ppmtoilbm", "-dcforce", "-dcplanes", "5", "5", "5"], ppm)
        os.remove(ppm)
    for path in [p for p in made if p.endswith((".iff", ".lbm", ".bbm"))]:
        NETPBM[path] = (NETPBM[path][0], ["/usr/bin/ilbmtoppm", path])

    # MacPaint: pictures smaller than, as large as and larger than the page of 576 x 720.
    for size in [(128, 128), (576, 720), (700, 800)]:
        pbm = os.path.join(out_dir, "src.pbm")
        base.resize(size, Image.LANCZOS).convert("1").save(pbm)
        tag = f"{size[0]}x{size[1]}"
        written = write(f"macp_v0_{tag}.mac", ["/usr/bin/pbmtomacp"], pbm)
        os.remove(pbm)
        if not written:
            continue
        with open(written, "rb") as f:
            data = f.read()
        if size[0] == 576:
            # Version 0 as pbmtomacp writes it: the reader's own refusal, then what probing makes of it.
            NETPBM[written] = (["--no-probe"], [])
            probed = os.path.join(out_dir, f"macp_v0_probed_{tag}.mac")
            with open(probed, "wb") as f:
                f.write(data)
            NETPBM[probed] = ([], [])
            made.append(probed)
        v2 = os.path.join(out_dir, f"macp_v2_{tag}.mac")
        with open(v2, "wb") as f:
            f.write(b"\0\0\0\2" + data[4:])
        NETPBM[v2] = ([], ["/usr/bin/macptopbm", v2])
        prefixed = os.path.join(out_dir, f"macp_v2_prefix128_{tag}.mac")
        with open(prefixed, "wb") as f:
            f.write(bytes(range(128)) + b"\0\0\0\2" + data[4:])
        NETPBM[prefixed] = ([], ["/usr/bin/macptopbm", "-extraskip", "128", prefixed])
        made += [v2, prefixed]
    return made


def make_netpbm_pnm_suite(corpus, out_dir):
    """Portable maps and Sun rasters as netpbm writes them, from a corpus photograph at
    several sizes: raw and plain bitmaps, greymaps and pixmaps, maximum values of 15 and
    65535 (shown unscaled), and rasters of 1, 8 (colour map) and 24 bits, standard or
    run-length encoded (refused). Returns their paths, or [] without netpbm."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists("/usr/bin/pnmtorast") or not os.path.exists(photo):
        return []
    base = Image.open(photo).convert("RGB")
    made = []
    os.makedirs(out_dir, exist_ok=True)

    def run(name, command, source):
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            ok = subprocess.run(command + [source], stdout=f, stderr=subprocess.DEVNULL).returncode == 0
        if ok:
            made.append(path)
        return path

    for size in [(1, 1), (33, 17), (211, 157)]:
        tag = f"{size[0]}x{size[1]}"
        src = os.path.join(out_dir, f"src_{tag}.pnm")
        base.resize(size, Image.LANCZOS).save(src, format="PPM")
        ppm = run(f"raw_{tag}.ppm", ["/usr/bin/pamtopnm"], src)
        pgm = run(f"raw_{tag}.pgm", ["/usr/bin/ppmtopgm"], ppm)
        bw = os.path.join(out_dir, f"bw_{tag}.pam")
        with open(bw, "wb") as f:
            subprocess.run(["/usr/bin/pamditherbw", pgm], stdout=f, stderr=subprocess.DEVNULL)
        pbm = run(f"raw_{tag}.pbm", ["/usr/bin/pamtopnm"], bw)
        for p in (ppm, pgm, pbm):
            run("plain_" + os.path.basename(p)[4:], ["/usr/bin/pnmtoplainpnm"], p)
        run(f"maxval15_{tag}.pgm", ["/usr/bin/pnmdepth", "15"], pgm)
        run(f"maxval65535_{tag}.ppm", ["/usr/bin/pnmdepth", "65535"], ppm)
        quant = os.path.join(out_dir, f"quant_{tag}.ppm")
        with open(quant, "wb") as f:
            subprocess.run(["/usr/bin/pnmquant", "200", ppm], stdout=f, stderr=subprocess.DEVNULL)
        run(f"rgb24_{tag}.ras", ["/usr/bin/pnmtorast", "-standard"], ppm)
        run(f"map8_{tag}.ras", ["/usr/bin/pnmtorast", "-standard"], quant)
        run(f"grey8_{tag}.ras", ["/usr/bin/pnmtorast", "-standard"], pgm)
        run(f"mono1_{tag}.ras", ["/usr/bin/pnmtorast", "-standard"], pbm)
        run(f"rle8_{tag}.ras", ["/usr/bin/pnmtorast", "-rle"], quant)
        run(f"rle1_{tag}.ras", ["/usr/bin/pnmtorast", "-rle"], pbm)
        for p in (src, bw, quant):
            os.remove(p)
    return made


def netpbm_reader(tool):
    """A netpbm converter to PPM as the reference of the files its writer made."""
    def read(path, tmp):
        out = os.path.join(tmp, "ref.ppm")
        with open(out, "wb") as f:
            if subprocess.run([tool, path], stdout=f, stderr=subprocess.DEVNULL, timeout=60).returncode != 0:
                os.remove(out)
                return None
        im = np.asarray(Image.open(out).convert("RGB")) if os.path.getsize(out) else None
        os.remove(out)
        return im
    return read


def make_jpeg_arith_suite(corpus, out_dir):
    """Arithmetic-coded JPEGs (cjpeg -arithmetic: every sampling, sizes, restart
    intervals, and progressive ones) and four-component ones (Pillow's CMYK, ImageMagick's
    -colorspace CMYK, which writes YCCK, and jpegtran -arithmetic of both), made from a
    corpus photograph. All are JPEGs, so compared with djpeg -dct int. Returns their paths."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    cjpeg, jpegtran = "/usr/bin/cjpeg", "/usr/bin/jpegtran"
    if not os.path.exists(cjpeg) or not os.path.exists(photo):
        return []
    os.makedirs(out_dir, exist_ok=True)
    base = Image.open(photo).convert("RGB")
    made = []

    def run(name, command):
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            if subprocess.run(command, stdout=f, stderr=subprocess.DEVNULL).returncode == 0 and os.path.getsize(path):
                made.append(path)
        return path

    samplings = [("444", ["-sample", "1x1"]), ("422", ["-sample", "2x1"]), ("420", ["-sample", "2x2"]),
                 ("440", ["-sample", "1x2"]), ("411", ["-sample", "4x1"]), ("grey", ["-grayscale"])]
    for size in ((1, 1), (17, 9), (211, 157), (640, 480)):
        tag = f"{size[0]}x{size[1]}"
        ppm = os.path.join(out_dir, f"src_{tag}.ppm")
        base.resize(size, Image.LANCZOS).save(ppm)
        for v, args in samplings:
            run(f"arith_{v}_{tag}.jpg", [cjpeg, "-arithmetic", "-quality", "85", *args, ppm])
        if size == (211, 157):
            for q in (10, 100):
                run(f"arith_q{q}_{tag}.jpg", [cjpeg, "-arithmetic", "-quality", str(q), ppm])
            for r in ("1B", "1", "5"):
                run(f"arith_restart{r}_{tag}.jpg", [cjpeg, "-arithmetic", "-sample", "2x2", "-restart", r, ppm])
            for v, args in samplings[:3] + samplings[5:]:
                run(f"arith_progressive_{v}_{tag}.jpg", [cjpeg, "-arithmetic", "-progressive", *args, ppm])
            run(f"rgb_adobe_{tag}.jpg", [cjpeg, "-rgb", "-quality", "90", ppm])
            run(f"rgb_adobe_progressive_{tag}.jpg", [cjpeg, "-rgb", "-progressive", ppm])
            run(f"magick_cmyk_{tag}.jpg", ["/usr/bin/convert", ppm, "-colorspace", "CMYK", "-quality", "85", "jpg:-"])
            run(f"magick_cmyk420_{tag}.jpg", ["/usr/bin/convert", ppm, "-colorspace", "CMYK", "-sampling-factor",
                                              "2x2", "jpg:-"])
        path = os.path.join(out_dir, f"pillow_cmyk_{tag}.jpg")
        base.resize(size, Image.LANCZOS).convert("CMYK").save(path, quality=85)
        made.append(path)
        os.remove(ppm)
    for path in list(made):
        name = os.path.basename(path)
        if (name.startswith("pillow_cmyk") or name.startswith("magick_cmyk")) and os.path.exists(jpegtran):
            run(name.replace(".jpg", "_arith.jpg"), [jpegtran, "-arithmetic", path])
            run(name.replace(".jpg", "_arith_restart.jpg"), [jpegtran, "-arithmetic", "-restart", "2", path])
    return made


def pillow_reader(path, tmp):
    return shown(Image.open(path), path.rsplit(".", 1)[-1].lower(), path)


def make_pcx_tga_suite(corpus, out_dir):
    """PCX files by netpbm's ppmtopcx, Targa files by ppmtotga, ImageMagick and Pillow,
    from a corpus photograph: every layout the readers take and some they refuse. Each
    is registered with its maker's own reading. Returns their paths."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(photo) or not os.path.exists("/usr/bin/ppmtopcx"):
        return []
    os.makedirs(out_dir, exist_ok=True)
    base = Image.open(photo).convert("RGB")
    sources = {"photo": base.resize((211, 157), Image.LANCZOS), "odd": base.resize((37, 5), Image.LANCZOS),
               "column": base.resize((1, 9), Image.LANCZOS)}
    for n in (2, 4, 16, 256):
        sources[f"pal{n}"] = sources["photo"].quantize(n).convert("RGB")
    grey = sources["photo"].convert("L")
    ppm = {}
    for name, im in sources.items():
        ppm[name] = os.path.join(out_dir, f"src_{name}.ppm")
        im.save(ppm[name])
    pgm = os.path.join(out_dir, "src_grey.pgm")
    grey.save(pgm)
    made = []

    def tool(name, command, reference):
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            ok = subprocess.run(command, stdout=f, stderr=subprocess.DEVNULL).returncode == 0
        if ok and os.path.getsize(path):
            GENERATED_REFERENCE[path] = [(command[0].rsplit("/", 1)[-1], reference)]
            made.append(path)

    pcx = netpbm_reader("/usr/bin/pcxtoppm")
    for src, opts in [("photo", []), ("photo", ["-24bit"]), ("pal256", ["-8bit"]), ("pal16", []), ("pal16", ["-8bit"]),
                      ("pal4", []), ("pal4", ["-planes", "2"]), ("pal2", []), ("pal2", ["-planes", "1"]),
                      ("pal16", ["-packed"]), ("pal4", ["-packed"]), ("odd", []), ("odd", ["-8bit"]), ("column", [])]:
        tag = "".join(o.strip("-") for o in opts) or "default"
        tool(f"ppmtopcx_{src}_{tag}.pcx", ["/usr/bin/ppmtopcx", *opts, ppm[src]], pcx)
    tga = netpbm_reader("/usr/bin/tgatoppm")
    for src, opts in [("photo", []), ("photo", ["-norle"]), ("pal256", ["-cmap"]), ("pal16", ["-cmap", "-norle"]),
                      ("pal16", ["-cmap16"]), ("odd", ["-rgb"]), ("odd", ["-rgb", "-norle"])]:
        tag = "".join(o.strip("-") for o in opts) or "default"
        tool(f"ppmtotga_{src}_{tag}.tga", ["/usr/bin/ppmtotga", *opts, ppm[src]], tga)
    tool("ppmtotga_grey_mono.tga", ["/usr/bin/ppmtotga", "-mono", pgm], tga)
    tool("ppmtotga_grey_mono_norle.tga", ["/usr/bin/ppmtotga", "-mono", "-norle", pgm], tga)
    # ImageMagick 6 writes the top row first whatever the descriptor says: it says so
    # (0x20) only with -orient TopLeft. Its files without it read upside down by the
    # descriptor, as Pillow reads them too.
    top = ["-orient", "TopLeft"]
    for src, opts in [("photo", []), ("photo", top), ("photo", ["-compress", "RLE"] + top),
                      ("pal256", ["-type", "Palette"]), ("pal256", ["-type", "Palette"] + top),
                      ("pal16", ["-type", "Palette", "-compress", "RLE"] + top), ("photo", ["-type", "Grayscale"] + top),
                      ("photo", ["-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "+channel"] + top),
                      ("odd", ["-flip"] + top)]:
        tag = "_".join(o.strip("-").replace("%", "") for o in opts) or "default"
        path = os.path.join(out_dir, f"imagemagick_{src}_{tag}.tga")
        if subprocess.run(["/usr/bin/convert", ppm[src], *opts, path], stderr=subprocess.DEVNULL).returncode == 0:
            GENERATED_REFERENCE[path] = [("imagemagick", lambda p, t: imagemagick(p, "tga", t)),
                                         ("pillow", pillow_reader)]
            made.append(path)
    pillow_sources = {"RGB": sources["photo"], "RGBA": sources["photo"].convert("RGBA"), "L": grey,
                      "P": sources["photo"].quantize(256), "LA": grey.convert("LA")}
    for mode, im in pillow_sources.items():
        for rle in (False, True):
            for orientation in (-1, 1):
                path = os.path.join(out_dir, f"pillow_{mode}_{'rle' if rle else 'raw'}_{'bl' if orientation < 0 else 'tl'}.tga")
                im.save(path, compression="tga_rle" if rle else None, orientation=orientation)
                GENERATED_REFERENCE[path] = [("pillow", pillow_reader)]
                made.append(path)
    for p in list(ppm.values()) + [pgm]:
        os.remove(p)
    return made


def make_progressive_suite(corpus, out_dir):
    """Progressive JPEGs (and damaged restarts) of today's makers, from a corpus photograph:
    cjpeg at every sampling, with scan scripts, optimised, with restart intervals; Pillow
    progressive and optimised at qualities 70 to 95; ImageMagick's -interlace JPEG; files
    cut short in a scan; baseline files whose restart markers are wrong or missing. Each is
    compared with djpeg like any JPEG. Returns their paths."""
    cjpeg = "/usr/bin/cjpeg"
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(cjpeg) or not os.path.exists(photo):
        return []
    os.makedirs(out_dir, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    base = Image.open(photo).convert("RGB")
    made = []

    def cj(name, ppm, args):
        path = os.path.join(out_dir, name + ".jpg")
        with open(path, "wb") as f:
            if subprocess.run([cjpeg, *args, ppm], stdout=f, stderr=subprocess.DEVNULL).returncode != 0:
                os.remove(path)
                return None
        made.append(path)
        return path

    def damaged(name, data):
        path = os.path.join(out_dir, name + ".jpg")
        with open(path, "wb") as f:
            f.write(data)
        made.append(path)

    samplings = {"444": ["-sample", "1x1"], "422": ["-sample", "2x1"], "420": ["-sample", "2x2"],
                 "440": ["-sample", "1x2"], "411": ["-sample", "4x1"], "grey": ["-grayscale"]}
    # A script of our own: the bands split otherwise, three refinement bits for luminance.
    script = os.path.join(out_dir, "scans.txt")
    with open(script, "w") as f:
        f.write("0 1 2: 0 0 0 1;\n0: 1 2 0 3;\n0: 3 63 0 3;\n2: 1 63 0 0;\n1: 1 63 0 0;\n"
                "0: 1 63 3 2;\n0 1 2: 0 0 1 0;\n0: 1 63 2 1;\n0: 1 63 1 0;\n")
    for size in ((211, 157), (17, 9), (640, 480)):
        tag = f"{size[0]}x{size[1]}"
        ppm = os.path.join(out_dir, f"src_{tag}.ppm")
        base.resize(size, Image.LANCZOS).save(ppm)
        for name, args in samplings.items():
            cj(f"cjpeg_progressive_{name}_{tag}", ppm, ["-progressive", "-quality", "85", *args])
        if size == (211, 157):
            cj(f"cjpeg_scans_{tag}", ppm, ["-scans", script, "-sample", "2x2"])
            cj(f"cjpeg_scans_fixture_{tag}", ppm, ["-scans", os.path.join(here, "jpeg", "scans.txt")])
            cj(f"cjpeg_progressive_optimize_q60_{tag}", ppm, ["-progressive", "-optimize", "-quality", "60"])
            cj(f"cjpeg_progressive_restart1_{tag}", ppm, ["-progressive", "-restart", "1"])
            cj(f"cjpeg_progressive_restart5B_{tag}", ppm, ["-progressive", "-restart", "5B", "-sample", "2x1"])
            whole = cj(f"cut_base_{tag}", ppm, ["-progressive", "-quality", "90"])
            if whole:
                with open(whole, "rb") as f:
                    data = f.read()
                sos = [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] == 0xDA]
                # Inside the first AC scan, inside the last, and at a scan's start.
                damaged(f"cut_first_ac_{tag}", data[:(sos[1] + sos[2]) // 2])
                damaged(f"cut_last_scan_{tag}", data[:(sos[-1] + len(data)) // 2])
                damaged(f"cut_at_scan_{tag}", data[:sos[4]])
            restarts = cj(f"restart_base_{tag}", ppm, ["-restart", "2B", "-sample", "2x2"])
            if restarts:
                with open(restarts, "rb") as f:
                    data = f.read()
                rst = [i for i in range(len(data) - 1) if data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7]
                wrong = bytearray(data)
                wrong[rst[10] + 1] = 0xD0 + (data[rst[10] + 1] - 0xD0 + 1) % 8
                damaged(f"restart_wrong_{tag}", bytes(wrong))
                damaged(f"restart_missing_{tag}", data[:rst[10]] + data[rst[10] + 2:])
                far = bytearray(data)
                far[rst[20] + 1] = 0xD0 + (data[rst[20] + 1] - 0xD0 + 4) % 8
                damaged(f"restart_far_{tag}", bytes(far))
                damaged(f"restart_cut_{tag}", data[:rst[30] + 40])
        os.remove(ppm)
    photo_sized = base.resize((211, 157), Image.LANCZOS)
    for q in (70, 80, 95):
        path = os.path.join(out_dir, f"pillow_progressive_q{q}.jpg")
        photo_sized.save(path, quality=q, progressive=True, optimize=True)
        made.append(path)
    path = os.path.join(out_dir, "pillow_progressive_grey_q75.jpg")
    photo_sized.convert("L").save(path, quality=75, progressive=True)
    made.append(path)
    if os.path.exists("/usr/bin/convert"):
        ppm = os.path.join(out_dir, "src_im.ppm")
        photo_sized.save(ppm)
        for tag, opts in (("default", []), ("q92_444", ["-quality", "92", "-sampling-factor", "1x1"])):
            path = os.path.join(out_dir, f"imagemagick_interlace_{tag}.jpg")
            if subprocess.run(["/usr/bin/convert", ppm, "-interlace", "JPEG", *opts, path],
                              stderr=subprocess.DEVNULL).returncode == 0:
                made.append(path)
        os.remove(ppm)
    os.remove(script)
    return made


def over_white_associated(rgba):
    """Premultiplied RGBA over white: c + 255 (255 - a) / 255, rounded, at most 255."""
    c = rgba[..., :3].astype(np.uint32)
    a = rgba[..., 3:4].astype(np.uint32)
    return np.minimum(255, c + (255 * (255 - a) + 127) // 255).astype(np.uint8)


def tiff_pillow_reader(path, tmp):
    """Pillow's reading of a TIFF: associated alpha composited as it is stored."""
    try:
        im = Image.open(path)
        # Pillow unpremultiplies associated alpha as it unpacks ("RGBa"): the stored
        # samples are asked for instead, and composited as they are.
        if im.tile and isinstance(im.tile[0][3], tuple) and im.tile[0][3][0] == "RGBa":
            im.tile = [(t[0], t[1], t[2], ("RGBA",) + t[3][1:]) for t in im.tile]
            return over_white_associated(np.asarray(im))
        return shown(im, "tif")
    except Exception:
        return None


def imagemagick_alpha(path, tmp):
    """ImageMagick's reading with its alpha kept, composited over white here; 16-bit
    samples by their high byte."""
    out = os.path.join(tmp, "im.pam")
    p = subprocess.run(["/usr/bin/convert", path + "[0]", "-depth", "16", "-alpha", "on", out],
                       capture_output=True, timeout=60)
    if p.returncode != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(l.split(b" ", 1) for l in data[:end].splitlines()[1:-1])
    w, h, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    px = (np.frombuffer(data[end:end + w * h * depth * 2], dtype=">u2").reshape(h, w, depth) >> 8).astype(np.uint8)
    if depth in (1, 2):
        px = np.concatenate([np.repeat(px[..., :1], 3, axis=2), px[..., 1:]], axis=2)
    if px.shape[2] == 3:
        return px
    return over_white(px)


def make_alpha_suite(corpus, out_dir):
    """Pictures with alpha and with wider samples, made at run time: PNGs with alpha and
    tRNS of each kind by Pillow and ImageMagick (read by libpng, as every PNG); TIFFs with
    extra samples, 16-bit samples, Deflate with and without the predictor, tiles and
    FillOrder 2 by Pillow, ImageMagick and libtiff's tiffcp (read by Pillow, ImageMagick as
    the second opinion); portable maps of maxima 1, 15, 1023 and 65535 by netpbm's pnmdepth
    (read by pnmdepth 255); Targa files with alpha by Pillow and ImageMagick. Alpha is
    composited over white in the references. Returns their paths."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(photo) or not os.path.exists("/usr/bin/tiffcp"):
        return []
    os.makedirs(out_dir, exist_ok=True)
    made = []
    rgb = Image.open(photo).convert("RGB").resize((97, 61), Image.LANCZOS)
    # Alpha across the picture from 0 to 255, with rows of 0, 128 and 255 exactly.
    ramp = np.tile(np.linspace(0, 255, 97).round().astype(np.uint8), (61, 1))
    ramp[10], ramp[20], ramp[30] = 0, 128, 255
    alpha = Image.fromarray(ramp, "L")
    rgba = rgb.copy()
    rgba.putalpha(alpha)
    grey = rgb.convert("L")
    la = grey.copy()
    la.putalpha(alpha)

    def add(path, references):
        if os.path.exists(path) and os.path.getsize(path):
            if references:
                GENERATED_REFERENCE[path] = references
            made.append(path)

    # PNG: libpng's reading is the reference of every PNG.
    rgba.save(os.path.join(out_dir, "pillow_rgba.png"))
    la.save(os.path.join(out_dir, "pillow_la.png"))
    pal = rgb.quantize(64)
    pal.save(os.path.join(out_dir, "pillow_palette_trns.png"), transparency=bytes(range(0, 256, 4)))
    grey.save(os.path.join(out_dir, "pillow_grey_trns.png"), transparency=int(np.asarray(grey)[5, 5]))
    rgb.save(os.path.join(out_dir, "pillow_rgb_trns.png"), transparency=tuple(int(v) for v in np.asarray(rgb)[5, 5]))
    for name in ("pillow_rgba", "pillow_la", "pillow_palette_trns", "pillow_grey_trns", "pillow_rgb_trns"):
        add(os.path.join(out_dir, name + ".png"), None)
    src_png = os.path.join(out_dir, "pillow_rgba.png")
    for name, opts in [("imagemagick_rgba16.png", ["-depth", "16"]),
                       ("imagemagick_greyalpha16.png", ["-colorspace", "Gray", "-depth", "16"]),
                       ("imagemagick_rgba_adam7.png", ["-interlace", "PNG"])]:
        path = os.path.join(out_dir, name)
        subprocess.run(["/usr/bin/convert", src_png, *opts, path], stderr=subprocess.DEVNULL)
        add(path, None)

    # TIFF bases by Pillow and ImageMagick, then every storage by tiffcp.
    tiff_refs = [("pillow", tiff_pillow_reader), ("imagemagick", imagemagick_alpha)]
    bases = {}
    for name, im in [("rgb", rgb), ("rgba", rgba), ("grey", grey), ("greyalpha", la)]:
        bases[name] = os.path.join(out_dir, f"pillow_{name}.tif")
        im.save(bases[name])
    for name, opts in [("rgb16", ["-depth", "16"]), ("grey16", ["-colorspace", "Gray", "-depth", "16"]),
                       ("rgba16", ["-depth", "16"]),
                       ("rgba_associated", ["-define", "tiff:alpha=associated"]),
                       ("rgba_unspecified", ["-define", "tiff:alpha=unspecified"])]:
        src = bases["rgba"] if name.startswith("rgba") else bases["rgb"]
        path = os.path.join(out_dir, f"imagemagick_{name}.tif")
        subprocess.run(["/usr/bin/convert", src, *opts, "-compress", "None", path], stderr=subprocess.DEVNULL)
        bases[name] = path
    for name, path in bases.items():
        add(path, tiff_refs)
        for tag, opts in [("zip", ["-c", "zip"]), ("zip2", ["-c", "zip:2"]), ("lzw2", ["-c", "lzw:2"]),
                          ("tiles", ["-t", "-w", "32", "-l", "16"]), ("zip2_tiles", ["-c", "zip:2", "-t", "-w", "32", "-l", "48"]),
                          ("packbits_tiles", ["-c", "packbits", "-t", "-w", "64", "-l", "16"]),
                          ("lsb2msb_zip", ["-f", "lsb2msb", "-c", "zip"]), ("separate_zip2", ["-p", "separate", "-c", "zip:2"])]:
            out = os.path.join(out_dir, f"tiffcp_{name}_{tag}.tif")
            if subprocess.run(["/usr/bin/tiffcp", *opts, path, out], stderr=subprocess.DEVNULL).returncode == 0:
                add(out, tiff_refs)

    # Portable maps of other maxima, binary and plain; pnmdepth 255 is the reference.
    ppm = os.path.join(out_dir, "src.ppm")
    rgb.save(ppm)
    pgm = os.path.join(out_dir, "src.pgm")
    grey.save(pgm)
    by_netpbm = [("pnmdepth", netpbm_depth_reader)]
    for maxval in (1, 15, 1023, 65535):
        for src, ext in ((ppm, "ppm"), (pgm, "pgm")):
            path = os.path.join(out_dir, f"pnmdepth_{maxval}.{ext}")
            with open(path, "wb") as f:
                subprocess.run(["/usr/bin/pnmdepth", str(maxval), src], stdout=f, stderr=subprocess.DEVNULL)
            add(path, by_netpbm)
            plain = os.path.join(out_dir, f"pnmdepth_{maxval}_plain.{ext}")
            with open(plain, "wb") as f:
                subprocess.run(["/usr/bin/pnmtoplainpnm", path], stdout=f, stderr=subprocess.DEVNULL)
            add(plain, by_netpbm)
    os.remove(ppm)
    os.remove(pgm)

    # Targa with alpha: Pillow's and ImageMagick's; a 32-bit file whose alpha is all 0.
    for rle in (False, True):
        path = os.path.join(out_dir, f"pillow_rgba_{'rle' if rle else 'raw'}.tga")
        rgba.save(path, compression="tga_rle" if rle else None)
        add(path, [("pillow", pillow_reader), ("imagemagick", imagemagick_alpha)])
    path = os.path.join(out_dir, "imagemagick_rgba.tga")
    subprocess.run(["/usr/bin/convert", src_png, "-orient", "TopLeft", path], stderr=subprocess.DEVNULL)
    add(path, [("imagemagick", imagemagick_alpha), ("pillow", pillow_reader)])
    clear = rgb.copy()
    clear.putalpha(0)
    path = os.path.join(out_dir, "pillow_alpha_all_zero.tga")
    clear.save(path)
    add(path, [("pillow", pillow_reader), ("imagemagick", imagemagick_alpha)])
    return made


def netpbm_depth_reader(path, tmp):
    """netpbm's own scaling of a map to maximum 255."""
    out = os.path.join(tmp, "ref.pnm")
    with open(out, "wb") as f:
        if subprocess.run(["/usr/bin/pnmdepth", "255", path], stdout=f, stderr=subprocess.DEVNULL).returncode != 0:
            os.remove(out)
            return None
    im = np.asarray(Image.open(out).convert("RGB"))
    os.remove(out)
    return im


# WebP files whose pixels are lossy: compared within the JPEG tolerance, not exactly.
WEBP_LOSSY = set()


def dwebp_reader(path, tmp):
    """libwebp's decode (dwebp, as RGBA) over white."""
    out = os.path.join(tmp, "ref.pam")
    if subprocess.run(["/usr/bin/dwebp", "-quiet", path, "-pam", "-o", out], capture_output=True,
                      timeout=120).returncode != 0:
        return None
    with open(out, "rb") as f:
        d = f.read()
    os.remove(out)
    head, _, body = d.partition(b"ENDHDR\n")
    fields = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
    w, h, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    px = np.frombuffer(body, np.uint8, w * h * depth).reshape(h, w, depth)
    if depth == 3:
        return px.copy()
    return over_white(px)


def pillow_first_frame(path, tmp):
    """Pillow's first frame (libwebp's animation decoder: a transparent canvas) over white."""
    im = Image.open(path)
    im.seek(0)
    return over_white(np.asarray(im.convert("RGBA")))


def make_webp_suite(corpus, out_dir):
    """WebP files made by cwebp, img2webp, webpmux and Pillow from a corpus photograph:
    lossless at every method, -exact, odd sizes from 1x1 to beyond 4000 pixels, palettes,
    alpha, animations (one with its first frame away from the corner), and lossy files.
    Each is registered with libwebp's decode over white (animations: Pillow's first
    frame). Returns their paths."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(photo) or not os.path.exists("/usr/bin/cwebp") or not os.path.exists("/usr/bin/dwebp"):
        return []
    os.makedirs(out_dir, exist_ok=True)
    base = Image.open(photo).convert("RGB")
    sizes = {"1x1": (1, 1), "2x3": (2, 3), "17x9": (17, 9), "211x157": (211, 157), "4099x3": (4099, 3),
             "5x4097": (5, 4097)}
    sources = {}
    for name, size in sizes.items():
        rgb = base.resize(size, Image.LANCZOS)
        sources[name] = rgb
        # Alpha: a ramp across, fully transparent in the left quarter.
        a = np.fromfunction(lambda y, x: np.where(x < size[0] / 4, 0, (x * 255 // max(size[0] - 1, 1) + y * 7) % 256),
                            (size[1], size[0])).astype(np.uint8)
        rgba = rgb.convert("RGBA")
        rgba.putalpha(Image.fromarray(a))
        sources[name + "_alpha"] = rgba
    for n in (2, 3, 11, 200):
        sources[f"pal{n}"] = sources["211x157"].quantize(n).convert("RGB")
    files = {}
    for name, im in sources.items():
        files[name] = os.path.join(out_dir, f"src_{name}.png")
        im.save(files[name])
    made = []

    def register(path, lossy=False, animation=False):
        if not os.path.exists(path) or not os.path.getsize(path):
            return
        if animation:
            GENERATED_REFERENCE[path] = [("pillow", pillow_first_frame)]
        else:
            GENERATED_REFERENCE[path] = [("dwebp", dwebp_reader), ("pillow", lambda p, t: over_white(
                np.asarray(Image.open(p).convert("RGBA"))))]
        if lossy:
            WEBP_LOSSY.add(path)
        made.append(path)

    def cwebp(name, src, options, lossy=False):
        path = os.path.join(out_dir, name)
        if subprocess.run(["/usr/bin/cwebp", "-quiet", *options, files[src], "-o", path],
                          capture_output=True).returncode == 0:
            register(path, lossy)

    for m in range(7):
        cwebp(f"cwebp_lossless_m{m}.webp", "211x157", ["-lossless", "-m", str(m)])
        cwebp(f"cwebp_lossless_m{m}_alpha.webp", "211x157_alpha", ["-lossless", "-m", str(m)])
    cwebp("cwebp_lossless_exact_alpha.webp", "211x157_alpha", ["-lossless", "-exact"])
    cwebp("cwebp_lossless_z9.webp", "211x157", ["-z", "9"])
    cwebp("cwebp_near_lossless40.webp", "211x157", ["-lossless", "-near_lossless", "40"])
    for name in sizes:
        cwebp(f"cwebp_lossless_{name}.webp", name, ["-lossless"])
        cwebp(f"cwebp_lossless_{name}_alpha_exact.webp", name + "_alpha", ["-lossless", "-exact"])
    for n in (2, 3, 11, 200):
        cwebp(f"cwebp_lossless_pal{n}.webp", f"pal{n}", ["-lossless"])
    cwebp("cwebp_lossy_q80.webp", "211x157", ["-q", "80"], lossy=True)
    cwebp("cwebp_lossy_q95_17x9.webp", "17x9", ["-q", "95"], lossy=True)
    for q in (0, 10, 25, 50, 75, 90, 100):
        cwebp(f"cwebp_lossy_q{q}.webp", "211x157", ["-q", str(q)], lossy=True)
    for name in sizes:
        cwebp(f"cwebp_lossy_{name}.webp", name, ["-q", "75"], lossy=True)
        cwebp(f"cwebp_lossy_{name}_alpha.webp", name + "_alpha", ["-q", "75"], lossy=True)
    for options in (["-f", "0"], ["-sharpness", "7"], ["-segments", "1"], ["-sns", "100", "-f", "100"],
                    ["-af"], ["-strong"], ["-nostrong"], ["-partition_limit", "100"]):
        cwebp("cwebp_lossy" + "".join(o.strip("-") for o in options) + ".webp", "211x157", ["-q", "60", *options],
              lossy=True)
    for method in (0, 1):
        for alpha_filter in ("none", "fast", "best"):
            cwebp(f"cwebp_lossy_alpha_m{method}_{alpha_filter}.webp", "211x157_alpha",
                  ["-q", "90", "-alpha_method", str(method), "-alpha_filter", alpha_filter], lossy=True)
    # Pillow's writer (libwebp's encoder through its own settings).
    for method in (0, 6):
        path = os.path.join(out_dir, f"pillow_lossless_m{method}_alpha.webp")
        sources["211x157_alpha"].save(path, lossless=True, method=method)
        register(path)
    path = os.path.join(out_dir, "pillow_lossy.webp")
    sources["211x157"].save(path, quality=90)
    register(path, lossy=True)
    # Animations: img2webp and Pillow with lossless frames, webpmux with the first frame
    # at an offset on a canvas that starts transparent.
    frames = [files["211x157_alpha"], files["211x157"], files["pal11"]]
    path = os.path.join(out_dir, "img2webp_lossless_anim.webp")
    subprocess.run(["/usr/bin/img2webp", "-lossless", *frames, "-o", path], capture_output=True)
    register(path, animation=True)
    path = os.path.join(out_dir, "img2webp_lossy_anim.webp")
    subprocess.run(["/usr/bin/img2webp", "-lossy", *frames, "-o", path], capture_output=True)
    register(path, lossy=True, animation=True)
    path = os.path.join(out_dir, "pillow_lossless_anim.webp")
    sources["211x157_alpha"].save(path, save_all=True, append_images=[sources["211x157"], sources["pal3"].convert("RGBA")],
                                  lossless=True, duration=100)
    register(path, animation=True)
    if os.path.exists("/usr/bin/webpmux"):
        small = os.path.join(out_dir, "frame_small.webp")
        big = os.path.join(out_dir, "frame_big.webp")
        subprocess.run(["/usr/bin/cwebp", "-quiet", "-lossless", files["17x9_alpha"], "-o", small], capture_output=True)
        subprocess.run(["/usr/bin/cwebp", "-quiet", "-lossless", files["211x157"], "-o", big], capture_output=True)
        path = os.path.join(out_dir, "webpmux_offset_anim.webp")
        subprocess.run(["/usr/bin/webpmux", "-frame", small, "+100+40+30+0-b", "-frame", big, "+100+0+0",
                        "-bgcolor", "255,255,0,0", "-o", path], capture_output=True)
        register(path, animation=True)
        os.remove(small)
        os.remove(big)
    for p in files.values():
        os.remove(p)
    return made


def rgba_reader(kind):
    """A reference that keeps alpha and composites it over white: Pillow, or
    ImageMagick writing 8-bit RGBA."""
    def read(path, tmp):
        if kind == "pillow":
            try:
                return over_white(np.asarray(Image.open(path).convert("RGBA")))
            except (OSError, ValueError):
                return None
        png = os.path.join(tmp, "rgba.png")
        if subprocess.run(["/usr/bin/convert", path + "[0]", "-depth", "8", "PNG32:" + png],
                          capture_output=True, timeout=60).returncode != 0 or not os.path.exists(png):
            return None
        im = over_white(np.asarray(Image.open(png).convert("RGBA")))
        os.remove(png)
        return im
    return read


def make_bits_suite(corpus, out_dir):
    """Bitmaps, icons, HAM ILBMs, Neochrome and MacPaint files made at run time from a
    corpus photograph: ImageMagick's BMP3/BMP4/BMP with 16- and 32-bit subtypes and alpha,
    ICO files of 32-bit and PNG entries (ImageMagick and Pillow), Pillow's bitmaps,
    ppmtoilbm's HAM6/HAM8, ppmtoneo and pbmtomacp. Each is registered with its maker's own
    reading, alpha composited over white. Returns their paths."""
    photo = os.path.join(corpus, "pillow", "misc", "sugarshack_bad_mpo_header.jpg")
    if not os.path.exists(photo):
        return []
    os.makedirs(out_dir, exist_ok=True)
    base = Image.open(photo).convert("RGB")
    made = []
    photo_small = base.resize((37, 23), Image.LANCZOS)
    # Alpha rising across the picture and 0 in its top rows: 0, partial and 255.
    rgba = photo_small.convert("RGBA")
    alpha = np.tile(np.linspace(0, 255, 37).astype(np.uint8), (23, 1))
    alpha[:3] = 0
    alpha[-3:] = 255
    rgba.putalpha(Image.fromarray(alpha))
    src = {"opaque": os.path.join(out_dir, "src_opaque.png"), "alpha": os.path.join(out_dir, "src_alpha.png")}
    photo_small.save(src["opaque"])
    rgba.save(src["alpha"])
    imagemagick_ref = rgba_reader("imagemagick")
    pillow_ref = rgba_reader("pillow")

    def convert(name, args, references):
        """ImageMagick's convert with `args`, the last one the output's format prefix."""
        path = os.path.join(out_dir, name)
        command = ["/usr/bin/convert", *args[:-1], args[-1] + path]
        if subprocess.run(command, capture_output=True).returncode == 0 and os.path.exists(path):
            GENERATED_REFERENCE[path] = references
            made.append(path)

    if os.path.exists("/usr/bin/convert"):
        both = [("imagemagick", imagemagick_ref), ("pillow", pillow_ref)]
        for kind in ("opaque", "alpha"):
            for fmt in ("BMP3", "BMP4", "BMP"):
                convert(f"imagemagick_{fmt.lower()}_{kind}.bmp", [src[kind], f"{fmt}:"], both)
                convert(f"imagemagick_{fmt.lower()}_{kind}_topdown.bmp", [src[kind], "-define", "bmp:top-down=true", f"{fmt}:"], both)
        for subtype in ("RGB565", "RGB555", "XRGB4444", "ARGB4444", "ARGB1555", "RGB", "ARGB"):
            kind = "alpha" if subtype.startswith("A") else "opaque"
            convert(f"imagemagick_subtype_{subtype.lower()}.bmp", [src[kind], "-define", f"bmp:subtype={subtype}", "BMP:"], both)
        for kind in ("opaque", "alpha"):
            convert(f"imagemagick_icon32_{kind}.ico", [src[kind], "-resize", "48x48!", "-depth", "8", "ICO:"], both)
            convert(f"imagemagick_iconpng_{kind}.ico", [src[kind], "-resize", "256x256!", "ICO:"], both)
            convert(f"imagemagick_iconsizes_{kind}.ico", [src[kind], "-define", "icon:auto-resize=64,48,32,16", "ICO:"],
                    both)
    for kind, im in (("opaque", photo_small), ("alpha", rgba)):
        for fmt, ext, options in (("BMP", "bmp", {}), ("ICO", "ico", {"sizes": [(37, 23)]})):
            path = os.path.join(out_dir, f"pillow_{kind}.{ext}")
            try:
                im.save(path, format=fmt, **options)
            except (OSError, ValueError):
                continue
            GENERATED_REFERENCE[path] = [("pillow", pillow_ref), ("imagemagick", imagemagick_ref)]
            made.append(path)

    def netpbm_made(name, command, stdin_path, reader):
        path = os.path.join(out_dir, name)
        with open(stdin_path, "rb") as i, open(path, "wb") as o:
            if subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.DEVNULL).returncode != 0:
                os.remove(path)
                return None
        GENERATED_REFERENCE[path] = [(reader.rsplit("/", 1)[-1], netpbm_reader(reader))]
        made.append(path)
        return path

    if os.path.exists("/usr/bin/ppmtoilbm") and os.path.exists("/usr/bin/ilbmtoppm"):
        for size in ((37, 23), (211, 157)):
            ppm = os.path.join(out_dir, "src.ppm")
            base.resize(size, Image.LANCZOS).save(ppm)
            tag = f"{size[0]}x{size[1]}"
            for mode in ("ham6", "ham8"):
                for packing in ("compress", "nocompress"):
                    netpbm_made(f"{mode}_{tag}_{packing}.iff", ["/usr/bin/ppmtoilbm", f"-{mode}", "-hamforce", f"-{packing}"],
                                ppm, "/usr/bin/ilbmtoppm")
            os.remove(ppm)
    if os.path.exists("/usr/bin/ppmtoneo") and os.path.exists("/usr/bin/neotoppm"):
        ppm = os.path.join(out_dir, "src.ppm")
        for n, picture in ((16, base.resize((320, 200), Image.LANCZOS)), (4, base.resize((320, 200), Image.LANCZOS))):
            picture.quantize(n).convert("RGB").save(ppm)
            netpbm_made(f"ppmtoneo_{n}.neo", ["/usr/bin/ppmtoneo"], ppm, "/usr/bin/neotoppm")
        os.remove(ppm)
    if os.path.exists("/usr/bin/pbmtomacp") and os.path.exists("/usr/bin/macptopbm"):
        pbm = os.path.join(out_dir, "src.pbm")
        for size in ((576, 720), (128, 128)):
            base.resize(size, Image.LANCZOS).convert("1").save(pbm)
            netpbm_made(f"pbmtomacp_{size[0]}x{size[1]}.mac", ["/usr/bin/pbmtomacp"], pbm, "/usr/bin/macptopbm")
        os.remove(pbm)
    for p in src.values():
        os.remove(p)
    return made


def main():
    global PNG_REFERENCE, NETPBM_DIR
    cli, corpus, manifest = sys.argv[1:4]
    write = "--write" in sys.argv[4:]
    for arg in sys.argv[4:]:
        if arg.startswith("--png-reference="):
            PNG_REFERENCE = arg.split("=", 1)[1]
    if not os.path.isdir(corpus):
        print(f"conformance: no corpus at {corpus}; skipped")
        sys.exit(77)
    expected = {}
    if os.path.exists(manifest):
        with open(manifest) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, _, what = line.rstrip("\n").partition("\t")
                    expected[name] = what
    files = sorted(os.path.relpath(os.path.join(r, n), corpus)
                   for r, _, ns in os.walk(corpus) for n in ns if not n.endswith(".md"))
    results, passed, failed, counts = {}, 0, 0, {}
    with tempfile.TemporaryDirectory() as tmp:
        out_bmp = os.path.join(tmp, "out.bmp")
        made = make_cjpeg_suite(corpus, os.path.join(tmp, "cjpeg"))
        paths = {rel: os.path.join(corpus, rel) for rel in files}
        for m in made:
            paths["cjpeg/" + os.path.basename(m)] = m
        NETPBM_DIR = os.path.join(tmp, "netpbm")
        for m in make_netpbm_ilbm_suite(corpus, NETPBM_DIR) + make_netpbm_pnm_suite(corpus, NETPBM_DIR):
            paths["netpbm/" + os.path.basename(m)] = m
        for m in make_pcx_tga_suite(corpus, os.path.join(tmp, "made")):
            paths["made/" + os.path.basename(m)] = m
        for m in make_orientation_suite(corpus, os.path.join(tmp, "orient")):
            paths["orient/" + os.path.basename(m)] = m
        for m in make_progressive_suite(corpus, os.path.join(tmp, "progressive")):
            paths["progressive/" + os.path.basename(m)] = m
        for m in make_jpeg_arith_suite(corpus, os.path.join(tmp, "arith")):
            paths["arith/" + os.path.basename(m)] = m
        for m in make_alpha_suite(corpus, os.path.join(tmp, "alpha")):
            paths["alpha/" + os.path.basename(m)] = m
        for m in make_webp_suite(corpus, os.path.join(tmp, "webp")):
            paths["webp/" + os.path.basename(m)] = m
        for m in make_bits_suite(corpus, os.path.join(tmp, "bits")):
            paths["bits/" + os.path.basename(m)] = m
        files = sorted(paths)
        for rel in files:
            got = outcome(cli, paths[rel], out_bmp)
            results[rel] = got
            kind = got.split(" ")[0]
            counts[kind] = counts.get(kind, 0) + 1
            want = expected.get(rel)
            ok = not got.startswith("CRASH") and (got == want if want is not None else kind in ("match", "refused"))
            if ok:
                passed += 1
            else:
                failed += 1
                print(f"FAIL {rel}: {got} (expected {want or 'match or refused'})")
    if write:
        with open(manifest, "w") as f:
            f.write("# Reviewed outcome of every corpus file (conformance.py --write rewrites it).\n")
            for rel in files:
                f.write(f"{rel}\t{results[rel]}\n")
    print("conformance: " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())))
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


main()
