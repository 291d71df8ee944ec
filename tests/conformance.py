"""Decodes every file of a corpus with brantor-cli and compares the pixels with Pillow.

usage: conformance.py BRANTOR_CLI CORPUS_DIR MANIFEST [--write] [--png-reference=PNG_REFERENCE]

The corpus is joined by JPEGs that libjpeg-turbo's cjpeg makes at run time (names
cjpeg/...): every sampling the reader takes, greyscale, odd sizes, qualities, restart
intervals, and progressive and arithmetic files it refuses. Netpbm's converters make
IFF ILBM files (ppmtoilbm: 1 to 8 planes, 24 planes, raw and ByteRun1, and HAM, direct
colour and colour-map-only files) and MacPaint files (pbmtomacp, as written and with the
version set to 2, bare and behind a 128-byte block) at run time too (names netpbm/...);
each is compared with that tool's own reading (ilbmtoppm, macptopbm). JPEGs are compared with
djpeg -dct int within a tolerance (JPEG_MIN_PSNR, JPEG_MAX_DIFF). PNGs are compared with
libpng's reading reduced as we show them (tests/png_reference.c): 16-bit samples to
their high byte, alpha dropped, no gamma or background. Portable maps and Sun rasters
that netpbm writes at run time (names netpbm/...) are compared with netpbm's own reading
(pnmtopng, rasttopnm); maps whose maximum value is not 255 differ, as their samples are
shown unscaled.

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
    from PIL import Image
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
    png = os.path.join(tmp, "im.png")
    return run_reference(["/usr/bin/convert", path + "[0]", "-alpha", "off", png], png)


def djpeg(path, tmp):
    out = os.path.join(tmp, "ref.bmp")
    # Exit code 2: decoded with warnings (a damaged file).
    return run_reference(["/usr/bin/djpeg", "-dct", "int", "-bmp", "-outfile", out, path], out, (0, 2))


def libpng(path, tmp):
    out = os.path.join(tmp, "ref.ppm")
    return run_reference([PNG_REFERENCE, path, out], out)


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
    if ext in JPEG:
        got = compare_jpeg(ours, djpeg(path, os.path.dirname(out_bmp)))
        return got if got == "match" else got + digest
    if NETPBM_DIR and path.startswith(NETPBM_DIR) and path not in NETPBM:
        got = compare(ours, netpbm(path, ext, os.path.dirname(out_bmp)))
        return got if got == "match" else got + digest
    if references := GENERATED_REFERENCE.get(path):
        tmp = os.path.dirname(out_bmp)
        got = compare(ours, references[0][1](path, tmp))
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


def pillow_reader(path, tmp):
    return np.asarray(Image.open(path).convert("RGB"))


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


def over_white(rgba):
    """RGBA pixels composited over white, rounded, as the readers show transparency."""
    a = rgba[..., 3:4].astype(np.int32)
    c = rgba[..., :3].astype(np.int32)
    return ((c * a + 255 * (255 - a) + 127) // 255).astype(np.uint8)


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
