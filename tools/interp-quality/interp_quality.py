#!/usr/bin/python3
"""Quality and speed of the frame interpolator against simple and classical anchors.

Quality (the default): renders test sequences with known motion at the full frame rate from real
images that Debian packages ship, drops every second frame, generates it back with each method and
reports PSNR and SSIM against the dropped frames (mean and worst frame per sequence). Methods, in
the same run: the previous frame, a 50/50 blend, ffmpeg's minterpolate (mci, aobmc, bidir, epzs,
vsbmc=1), an interpolator built on OpenCV's DIS optical flow (preset MEDIUM, both directions,
backward warping to t, consistency-weighted blend), and mirvane-interp in stream mode with the
standard and the lightweight shader profile. Writes the worst frames as PNG strips.

Speed (--speed): the per-generated-frame time of the DIS and minterpolate anchors at 640x360 and
1920x1080, and mirvane-interp-bench's tables (the interpolator per pass and per call) in the same
run.

    /usr/bin/python3 tools/interp-quality/interp_quality.py --build build [--size 480x270]
        [--frames 24] [--out interp-quality-out] [--only NAME,...] [--methods NAME,...]
    /usr/bin/python3 tools/interp-quality/interp_quality.py --build build --speed

Needs Debian's python3-opencv, python3-numpy and ffmpeg, and the images of gnome-backgrounds,
pingus-data and python3-skimage (its sample photographs); base-files' licence texts give the text.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import time

MISSING = []
try:
    import numpy as np
except ImportError:
    MISSING.append("python3-numpy")
try:
    import cv2
except ImportError:
    MISSING.append("python3-opencv")

# The images, by the Debian package that ships them.
IMAGES = {
    "photo": ("python3-skimage", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"),
    "photo2": ("python3-skimage", "/usr/lib/python3/dist-packages/skimage/data/coffee.png"),
    "wood": ("gnome-backgrounds", "/usr/share/backgrounds/gnome/wood-d.webp"),
    "pattern": ("gnome-backgrounds", "/usr/share/backgrounds/gnome/licorice-l.webp"),
    "clouds": ("pingus-data", "/usr/share/games/pingus/data/images/core/menu/layer1.png"),
    "mural": ("pingus-data", "/usr/share/games/pingus/data/images/hotspots/desert/mediumegyptpic.png"),
    "sprite": ("pingus-data", "/usr/share/games/pingus/data/images/pingus/player0/walker.png"),
    "text": ("base-files", "/usr/share/common-licenses/GPL-3"),
}

METHODS = ["previous", "blend", "minterpolate", "dis", "standard", "lightweight"]


def check_requirements():
    missing = list(MISSING)
    if not shutil.which("ffmpeg"):
        missing.append("ffmpeg")
    for package, path in IMAGES.values():
        if not os.path.exists(path) and package not in missing:
            missing.append(package)
    if missing:
        sys.exit("interp_quality: missing Debian packages; install them with\n"
                 "    apt-get install " + " ".join(sorted(set(missing))) + "\n"
                 "(run this script with Debian's /usr/bin/python3)")


# ---- Sources --------------------------------------------------------------------------------------

_cache = {}


def image(name, with_alpha=False):
    """The named image as float32 BGR (or BGRA) in [0, 1], at most 2048 pixels on a side."""
    key = (name, with_alpha)
    if key not in _cache:
        raw = cv2.imread(IMAGES[name][1], cv2.IMREAD_UNCHANGED)
        if raw.ndim == 2:
            raw = cv2.cvtColor(raw, cv2.COLOR_GRAY2BGR)
        if raw.shape[2] == 3 and with_alpha:
            raw = np.dstack([raw, np.full(raw.shape[:2], 255, raw.dtype)])
        if raw.shape[2] == 4 and not with_alpha:
            raw = raw[:, :, :3]
        scale = min(1.0, 2048.0 / max(raw.shape[:2]))
        if scale < 1.0:
            raw = cv2.resize(raw, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
        _cache[key] = raw.astype(np.float32) / 255.0
    return _cache[key]


def fit(img, w, h, margin):
    """img scaled (keeping its aspect) so that a w x h window can move `margin` pixels each way."""
    need_w, need_h = w + 2 * margin, h + 2 * margin
    scale = max(need_w / img.shape[1], need_h / img.shape[0])
    return cv2.resize(img, (int(math.ceil(img.shape[1] * scale)) + 1, int(math.ceil(img.shape[0] * scale)) + 1),
                      interpolation=cv2.INTER_AREA if scale < 1 else cv2.INTER_CUBIC)


def view(src, w, h, cx, cy, zoom=1.0, angle=0.0):
    """The w x h window of src centred on (cx, cy), magnified by zoom and rotated by angle degrees."""
    m = cv2.getRotationMatrix2D((cx, cy), angle, zoom)
    m[0, 2] += w / 2.0 - cx
    m[1, 2] += h / 2.0 - cy
    return cv2.warpAffine(src, m, (w, h), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_REFLECT)


def over(dst, src_bgra, x, y):
    """Alpha-composites src at (x, y) (fractional positions by bilinear shift) onto dst."""
    h, w = src_bgra.shape[:2]
    m = np.float32([[1, 0, x], [0, 1, y]])
    layer = cv2.warpAffine(src_bgra, m, (dst.shape[1], dst.shape[0]), flags=cv2.INTER_LINEAR,
                           borderMode=cv2.BORDER_CONSTANT, borderValue=(0, 0, 0, 0))
    a = layer[:, :, 3:4]
    return dst * (1 - a) + layer[:, :, :3] * a


def text_page(width, lines_needed, size=0.5):
    """Licence text typeset in a tall white page."""
    text = open(IMAGES["text"][1], encoding="utf-8", errors="replace").read().split("\n")
    pitch = int(22 * size / 0.5)
    page = np.ones((pitch * lines_needed + 40, width, 3), np.float32)
    for i in range(lines_needed):
        line = text[i % len(text)].strip()[:90]
        cv2.putText(page, line, (8, 20 + i * pitch), cv2.FONT_HERSHEY_SIMPLEX, size, (0.1, 0.1, 0.1), 1, cv2.LINE_AA)
    return page


def sprite_frame():
    """The first frame of the pingus walker sprite sheet (two rows of square frames), BGRA."""
    sheet = image("sprite", with_alpha=True)
    cell = sheet.shape[0] // 2
    return sheet[:cell, :cell]


def draw_hud(frame):
    h, w = frame.shape[:2]
    out = frame.copy()
    panel = out[h - 46:h - 6, 6:200]
    out[h - 46:h - 6, 6:200] = panel * 0.5 + 0.5 * np.float32([0.1, 0.1, 0.1])
    cv2.putText(out, "SCORE 012345", (12, h - 20), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (1, 1, 1), 1, cv2.LINE_AA)
    cv2.rectangle(out, (w - 90, 6), (w - 6, 70), (0.2, 0.9, 0.2), 1)
    cv2.line(out, (w // 2 - 10, h // 2), (w // 2 + 10, h // 2), (0, 0, 1), 1)
    cv2.line(out, (w // 2, h // 2 - 10), (w // 2, h // 2 + 10), (0, 0, 1), 1)
    return out


def hud_mask(w, h):
    """The opaque HUD pixels: those that come out the same over a black and over a white picture
    (the translucent panel and the anti-aliased glyph edges show the content behind them)."""
    on_black = draw_hud(np.zeros((h, w, 3), np.float32))
    on_white = draw_hud(np.ones((h, w, 3), np.float32))
    return np.all(np.abs(on_black - on_white) < 1e-6, axis=2) & np.any(on_black > 0, axis=2)


def sequences(w, h, n):
    """name -> (list of n float32 BGR frames in [0, 1] (or linear scRGB for HDR), is_hdr)."""
    s = w / 480.0  # motion scales with the frame
    seqs = {}
    photo = fit(image("photo"), w, h, int(40 * s))
    cy0, cx0 = photo.shape[0] / 2, photo.shape[1] / 2

    def gen(name, fn, hdr=False):
        seqs[name] = (lambda: [fn(i) for i in range(n)], hdr)

    gen("slow pan", lambda i: view(photo, w, h, cx0 + 0.37 * s * i, cy0 + 0.21 * s * i))
    wood = fit(image("wood"), w, h, int(24 * s * n / 2 + 4))
    gen("fast pan", lambda i: view(wood, w, h, wood.shape[1] / 2 + 24 * s * (i - n / 2), wood.shape[0] / 2))
    mural = fit(image("mural"), w, h, int(8 * s))
    gen("zoom", lambda i: view(mural, w, h, mural.shape[1] / 2, mural.shape[0] / 2, zoom=1.02 ** i))
    photo2 = fit(image("photo2"), w, h, int(h * 0.3))
    gen("rotation", lambda i: view(photo2, w, h, photo2.shape[1] / 2, photo2.shape[0] / 2, angle=1.5 * i))
    back = fit(image("pattern"), w, h, int(4 * s * n / 2 + 4))
    clouds = image("clouds", with_alpha=True)
    clouds = cv2.resize(clouds, (int(w * 0.9), int(w * 0.9 * clouds.shape[0] / clouds.shape[1])))
    clouds[:, :, 3] = np.where(clouds[:, :, :3].mean(axis=2) > 0.93, 0.0, 1.0)  # white is sky: see through

    def parallax(i):
        frame = view(back, w, h, back.shape[1] / 2 + 3 * s * (i - n / 2), back.shape[0] / 2)
        return over(frame, clouds, -0.2 * w + 14 * s * i, h * 0.25)

    gen("parallax", parallax)
    sprite = cv2.resize(sprite_frame(), (int(40 * s), int(40 * s)), interpolation=cv2.INTER_NEAREST)
    still = view(photo, w, h, cx0, cy0)
    gen("small fast sprite", lambda i: over(still, sprite, 10 + 30 * s * i % (w - 40 * s), h * 0.45 + 6 * s * math.sin(i)))
    page = text_page(w, 24 + int(6 * n * s / 22) + int(h / 22))

    def scroll(i):
        top = 6 * s * i
        m = np.float32([[1, 0, 0], [0, 1, -top]])
        frame = cv2.warpAffine(page, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        frame[:int(28 * s)] = np.float32([0.55, 0.3, 0.15])
        cv2.putText(frame, "GNU GENERAL PUBLIC LICENSE - Viewer", (8, int(20 * s)), cv2.FONT_HERSHEY_SIMPLEX,
                    0.55 * s, (1, 1, 1), 1, cv2.LINE_AA)
        return frame

    gen("text scroll, fixed header", scroll)
    gen("HUD over pan", lambda i: draw_hud(view(photo, w, h, cx0 + 8 * s * (i - n / 2) * 0.5, cy0)))
    cut_at = n // 2 + 1  # the cut falls inside the interval of a dropped frame
    gen("scene cut", lambda i: view(photo, w, h, cx0 + 4 * s * i, cy0) if i < cut_at
        else view(mural, w, h, mural.shape[1] / 2 - 4 * s * i, mural.shape[0] / 2))
    gen("cross-fade", lambda i: view(photo, w, h, cx0 + 3 * s * (i - n / 2), cy0) * (1 - i / (n - 1)) +
        view(wood, w, h, wood.shape[1] / 2 - 5 * s * (i - n / 2), wood.shape[0] / 2) * (i / (n - 1)))

    def hdr(i):
        # scRGB: the photograph in linear light at 1.0 = 80 nits, with its brightest parts pushed to
        # highlights of up to 12.5 (1000 nits).
        frame = view(photo, w, h, cx0 + 5 * s * (i - n / 2), cy0 + 2 * s * i)
        linear = np.power(np.clip(frame, 0.0, 1.0), 2.2)
        return linear * (1.0 + 11.5 * np.power(linear, 3.0))

    gen("HDR (scRGB) pan", hdr, hdr=True)
    return seqs


# ---- Encodings and metrics ------------------------------------------------------------------------

def pq_encode(linear_scrgb):
    """scRGB (1.0 = 80 nits) to ST 2084 PQ in [0, 1], per channel: the space HDR is judged in."""
    y = np.clip(linear_scrgb * (80.0 / 10000.0), 0.0, 1.0)
    n = np.power(y, 0.1593017578125)
    return np.power((0.8359375 + 18.8515625 * n) / (1.0 + 18.6875 * n), 78.84375)


def to_u8(frame):
    return np.clip(frame * 255.0 + 0.5, 0, 255).astype(np.uint8)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse < 1e-10 else 10.0 * math.log10(255.0 ** 2 / mse)


def ssim(a, b):
    """SSIM of the luma (Gaussian window 11, sigma 1.5), 8-bit inputs."""
    x = cv2.cvtColor(a, cv2.COLOR_BGR2GRAY).astype(np.float64)
    y = cv2.cvtColor(b, cv2.COLOR_BGR2GRAY).astype(np.float64)
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    blur = lambda z: cv2.GaussianBlur(z, (11, 11), 1.5)
    mx, my = blur(x), blur(y)
    sxx, syy, sxy = blur(x * x) - mx * mx, blur(y * y) - my * my, blur(x * y) - mx * my
    m = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
    return float(m[5:-5, 5:-5].mean())


# ---- Methods: each takes the kept frames (8-bit BGR, or float scRGB for the engine on HDR) and
# returns the generated middle frames, one per pair of kept frames -----------------------------------

def method_previous(kept):
    return [kept[j] for j in range(len(kept) - 1)]


def method_blend(kept):
    return [((kept[j].astype(np.uint16) + kept[j + 1] + 1) // 2).astype(np.uint8) for j in range(len(kept) - 1)]


def method_minterpolate(kept):
    h, w = kept[0].shape[:2]
    cmd = ["ffmpeg", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"{w}x{h}", "-r", "30",
           "-i", "-", "-vf",
           "format=yuv444p,minterpolate=fps=60:mi_mode=mci:mc_mode=aobmc:me_mode=bidir:me=epzs:vsbmc=1,"
           "format=bgr24", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"]
    # minterpolate holds back its last frames (it looks ahead): repeat the last one to flush them.
    padded = kept + [kept[-1]] * 3
    out = subprocess.run(cmd, input=b"".join(k.tobytes() for k in padded), stdout=subprocess.PIPE, check=True).stdout
    frames = np.frombuffer(out, np.uint8).reshape(-1, h, w, 3)
    # Output 2j is input j, output 2j+1 the frame halfway to input j+1.
    return [frames[2 * j + 1].copy() for j in range(len(kept) - 1)]


_dis = None


def dis_middle(a, b):
    global _dis
    if _dis is None:
        _dis = cv2.DISOpticalFlow_create(cv2.DISOPTICAL_FLOW_PRESET_MEDIUM)
    ga, gb = cv2.cvtColor(a, cv2.COLOR_BGR2GRAY), cv2.cvtColor(b, cv2.COLOR_BGR2GRAY)
    f01 = _dis.calc(ga, gb, None)
    f10 = _dis.calc(gb, ga, None)
    h, w = ga.shape
    gx, gy = np.meshgrid(np.arange(w, dtype=np.float32), np.arange(h, dtype=np.float32))

    def sample(img, flow):
        return cv2.remap(img, gx + flow[..., 0], gy + flow[..., 1], cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)

    # Forward-backward consistency of each direction, in its own frame.
    c0 = np.exp(-np.sum((f01 + sample(f10, f01)) ** 2, axis=2) / 2.0)
    c1 = np.exp(-np.sum((f10 + sample(f01, f10)) ** 2, axis=2) / 2.0)
    t = 0.5
    # Flows from t to each frame, from the two directions (linear motion through t).
    ft0 = -(1 - t) * t * f01 + t * t * f10
    ft1 = (1 - t) * (1 - t) * f01 - t * (1 - t) * f10
    w0 = (1 - t) * sample(c0, ft0) + 1e-3
    w1 = t * sample(c1, ft1) + 1e-3
    warped0 = sample(a.astype(np.float32), ft0)
    warped1 = sample(b.astype(np.float32), ft1)
    out = (warped0 * w0[..., None] + warped1 * w1[..., None]) / (w0 + w1)[..., None]
    return np.clip(out + 0.5, 0, 255).astype(np.uint8)


def method_dis(kept):
    return [dis_middle(kept[j], kept[j + 1]) for j in range(len(kept) - 1)]


def method_engine(kept, exe, lightweight, hdr_frames=None):
    """mirvane-interp in stream mode (x2). SDR: BGRA8 in and out; HDR: RGBA16F scRGB, PQ-encoded after."""
    src = hdr_frames if hdr_frames is not None else kept
    h, w = src[0].shape[:2]
    cmd = [exe, "--size", f"{w}x{h}", "--mult", "2", "--prec", "16" if lightweight else "32"]
    if hdr_frames is not None:
        cmd.append("--hdr")
        data = b"".join(np.dstack([f[:, :, ::-1], np.ones((h, w, 1), np.float32)]).astype(np.float16).tobytes()
                        for f in src)
    else:
        data = b"".join(np.dstack([f, np.full((h, w, 1), 255, np.uint8)]).tobytes() for f in src)
    out = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    if hdr_frames is not None:
        frames = np.frombuffer(out, np.float16).reshape(-1, h, w, 4)
        return [to_u8(pq_encode(f[:, :, 2::-1].astype(np.float32))) for f in frames]
    frames = np.frombuffer(out, np.uint8).reshape(-1, h, w, 4)
    return [f[:, :, :3].copy() for f in frames]


# ---- The quality run ------------------------------------------------------------------------------

def label(img, text):
    out = img.copy()
    cv2.rectangle(out, (0, 0), (min(out.shape[1], 9 * len(text) + 8), 18), (0, 0, 0), -1)
    cv2.putText(out, text, (4, 13), cv2.FONT_HERSHEY_SIMPLEX, 0.45, (255, 255, 255), 1, cv2.LINE_AA)
    return out


def run_quality(args, exe):
    w, h = map(int, args.size.split("x"))
    methods = [m for m in METHODS if m in args.methods.split(",")]
    os.makedirs(args.out, exist_ok=True)
    results = {}  # sequence -> method -> list of (psnr, ssim) per dropped frame
    extra = {}    # sequence -> method -> PSNR inside the HUD only
    strips = []
    for name, (make, is_hdr) in sequences(w, h, args.frames).items():
        if args.only and not any(o.lower() in name.lower() for o in args.only.split(",")):
            continue
        print(f"interp_quality: {name}...", file=sys.stderr, flush=True)
        frames = make()
        shown = [to_u8(pq_encode(f)) if is_hdr else to_u8(f) for f in frames]
        kept, truth = shown[0::2], shown[1::2]
        pairs = min(len(kept) - 1, len(truth))
        makers = {
            "previous": lambda: method_previous(kept),
            "blend": lambda: method_blend(kept),
            "minterpolate": lambda: method_minterpolate(kept),
            "dis": lambda: method_dis(kept),
            "standard": lambda: method_engine(kept, exe, False, frames[0::2] if is_hdr else None),
            "lightweight": lambda: method_engine(kept, exe, True, frames[0::2] if is_hdr else None),
        }
        generated = {m: makers[m]() for m in methods}
        results[name] = {m: [(psnr(truth[j], g[j]), ssim(truth[j], g[j])) for j in range(pairs)]
                         for m, g in generated.items()}
        if name.startswith("HUD"):
            mask = hud_mask(w, h)
            extra[name] = {m: float(np.mean([psnr(truth[j][mask], g[j][mask]) for j in range(pairs)]))
                           for m, g in generated.items()}
        judged = "standard" if "standard" in methods else methods[-1]
        worst = int(np.argmin([p for p, _ in results[name][judged]]))
        row = [label(truth[worst], "truth")] + [
            label(generated[m][worst], f"{m} {results[name][m][worst][0]:.1f}dB") for m in methods]
        strip = np.hstack(row)
        file = os.path.join(args.out, "worst-" + "".join(c if c.isalnum() else "-" for c in name.lower()) + ".png")
        cv2.imwrite(file, strip)
        strips.append(strip)
    if strips:
        sheet = np.vstack(strips)
        scale = min(1.0, 2400.0 / sheet.shape[1])
        cv2.imwrite(os.path.join(args.out, "worst-frames.png"),
                    cv2.resize(sheet, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA))
    report(results, extra, args, w, h, methods)


def report(results, extra, args, w, h, methods):
    print(f"Interpolation quality at {w}x{h}, {args.frames} frames per sequence, every second frame dropped and "
          f"generated back: PSNR (dB) mean / worst frame, SSIM mean\n")
    print("| sequence | " + " | ".join(methods) + " |")
    print("|---|" + "---:|" * len(methods))
    for name, per in results.items():
        cells = []
        for m in methods:
            p = [x for x, _ in per[m]]
            s = [y for _, y in per[m]]
            cells.append(f"{np.mean(p):.2f} / {min(p):.2f}, {np.mean(s):.3f}")
        print(f"| {name} | " + " | ".join(cells) + " |")
    means = {m: float(np.mean([np.mean([x for x, _ in per[m]]) for per in results.values()])) for m in methods}
    print("| **mean over sequences** | " + " | ".join(f"**{means[m]:.2f}**" for m in methods) + " |")
    for name, per in extra.items():
        print(f"\nPSNR over the opaque HUD pixels only ({name}): " +
              ", ".join(f"{m} {per[m]:.2f} dB" for m in methods))

    print("\nGoals")
    goals = []
    ran = set(methods)
    if {"standard", "dis"} <= ran:
        goals.append(("standard mean PSNR >= DIS's", means["standard"] >= means["dis"],
                      f"{means['standard']:.2f} vs {means['dis']:.2f}"))
    if {"standard", "minterpolate"} <= ran:
        goals.append(("standard mean PSNR >= minterpolate's + 2 dB",
                      means["standard"] >= means["minterpolate"] + 2.0,
                      f"{means['standard']:.2f} vs {means['minterpolate']:.2f} + 2"))
    if {"standard", "blend"} <= ran:
        below = [(n, np.mean([x for x, _ in per["blend"]]) - np.mean([x for x, _ in per["standard"]]))
                 for n, per in results.items()]
        worst_gap = max(below, key=lambda b: b[1])
        goals.append(("no sequence more than 0.5 dB below the blend", worst_gap[1] <= 0.5,
                      f"largest gap {worst_gap[1]:.2f} dB ({worst_gap[0]})"))
        if "scene cut" in results:
            cut = results["scene cut"]
            goals.append(("scene cut: worst frame no worse than the blend's",
                          min(x for x, _ in cut["standard"]) >= min(x for x, _ in cut["blend"]) - 1e-6,
                          f"{min(x for x, _ in cut['standard']):.2f} vs {min(x for x, _ in cut['blend']):.2f}"))
    if "standard" in ran:
        for name, per in extra.items():
            light = f"; lightweight {per['lightweight']:.2f} dB" if "lightweight" in ran else ""
            goals.append(("HUD stays (PSNR over the opaque HUD pixels >= 35 dB)", per["standard"] >= 35.0,
                          f"{per['standard']:.2f} dB{light}"))
    if {"standard", "lightweight"} <= ran:
        goals.append(("lightweight within 1 dB of standard", means["standard"] - means["lightweight"] <= 1.0,
                      f"{means['lightweight']:.2f} vs {means['standard']:.2f}"))
    for text, ok, detail in goals:
        print(f"- {'holds' if ok else 'FAILS'}: {text} ({detail})")
    print(f"\nWorst frames: {os.path.abspath(args.out)}/worst-*.png (truth, then {', '.join(methods)})")


# ---- The speed run --------------------------------------------------------------------------------

def run_speed(args, exe_dir):
    print("Per generated frame, wall time in ms (median over the frames; this machine's CPU)\n")
    print("| size | DIS (MEDIUM, both directions, warp, blend) | minterpolate (mci, aobmc, bidir, epzs, vsbmc) |")
    print("|---|---:|---:|")
    for w, h in [(640, 360), (1920, 1080)]:
        print(f"interp_quality: anchors at {w}x{h}...", file=sys.stderr, flush=True)
        seq = sequences(w, h, 10)["fast pan"][0]()
        kept = [to_u8(f) for f in seq[0::2]]
        times = []
        dis_middle(kept[0], kept[1])  # creates the DIS object outside the timing
        for j in range(len(kept) - 1):
            start = time.perf_counter()
            dis_middle(kept[j], kept[j + 1])
            times.append((time.perf_counter() - start) * 1e3)
        dis_ms = float(np.median(times))
        # minterpolate: the whole ffmpeg run divided by the frames it generated, less a run that
        # only converts the same frames (start-up and conversion are not interpolation).
        many = kept * 4
        start = time.perf_counter()
        method_minterpolate(many)
        total = time.perf_counter() - start
        h_, w_ = many[0].shape[:2]
        start = time.perf_counter()
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"{w_}x{h_}",
                        "-r", "30", "-i", "-", "-vf", "format=yuv444p,fps=60,format=bgr24", "-f", "rawvideo", "-"],
                       input=b"".join(k.tobytes() for k in many), stdout=subprocess.DEVNULL, check=True)
        baseline = time.perf_counter() - start
        mi_ms = max(total - baseline, 0.0) * 1e3 / (len(many) - 1)
        print(f"| {w}x{h} | {dis_ms:.1f} | {mi_ms:.1f} |")
    bench = os.path.join(exe_dir, "mirvane-interp-bench")
    print()
    if os.path.exists(bench):
        print("interp_quality: mirvane-interp-bench...", file=sys.stderr, flush=True)
        sys.stdout.flush()
        subprocess.run([bench, "--runs", str(args.runs)], stderr=subprocess.DEVNULL, check=True)
    else:
        print(f"(mirvane-interp-bench not found in {exe_dir}: build it to compare)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the CMake build folder with mirvane-interp")
    parser.add_argument("--size", default="480x270", help="frame size, e.g. 480x270 or 1920x1080")
    parser.add_argument("--frames", type=int, default=24, help="frames per sequence at the full rate")
    parser.add_argument("--out", default="interp-quality-out", help="folder for the worst-frame strips")
    parser.add_argument("--only", default="", help="comma-separated parts of sequence names to run")
    parser.add_argument("--methods", default=",".join(METHODS),
                        help="comma-separated methods to run (default all; the goals need all of them)")
    parser.add_argument("--speed", action="store_true", help="time the anchors and run mirvane-interp-bench")
    parser.add_argument("--runs", type=int, default=3, help="--speed: runs of mirvane-interp-bench")
    args = parser.parse_args()
    check_requirements()
    exe = os.path.join(args.build, "mirvane-interp")
    if args.speed:
        run_speed(args, args.build)
        return
    if not os.path.exists(exe):
        sys.exit(f"interp_quality: {exe} not found: build the project first (cmake --build {args.build})")
    unknown = set(args.methods.split(",")) - set(METHODS)
    if unknown:
        sys.exit("interp_quality: unknown methods " + ", ".join(sorted(unknown)) + "; known: " + ", ".join(METHODS))
    if args.frames < 6 or args.frames % 2:
        sys.exit("interp_quality: --frames must be even and at least 6")
    run_quality(args, exe)


if __name__ == "__main__":
    main()
