#!/usr/bin/env python3
"""Writes the carving benchmark's volume: a FAT32 image whose data area holds
real files of the common types (pictures from ImageMagick, audio from sox,
video from ffmpeg when it is there, archives, documents and databases from
Python's own modules), each beginning on a cluster, some JPEGs in two pieces
with other content between them. The caller quick-formats the image
afterwards, so that nothing but the content is left.

  carve_bench_volume.py IMAGE WORKDIR MANIFEST

IMAGE is a FAT32 image made by mkfs.fat; MANIFEST gets one line per file:
name, size, sha256, pieces (offset:length,...).
"""
import hashlib
import io
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import wave
import zipfile
import zlib

image_path, work, manifest_path = sys.argv[1:4]
rng = random.Random(27)
os.makedirs(work, exist_ok=True)
convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def words(n):
    vocabulary = ["carve", "cluster", "volume", "sector", "record", "photo", "holiday", "report", "budget",
                  "invoice", "letter", "draft", "summary", "table", "figure", "chapter", "notes", "minutes"]
    return " ".join(rng.choice(vocabulary) for _ in range(n))


def picture(name, fmt, width, height, quality=None):
    path = os.path.join(work, name)
    args = [convert, "-size", f"{width}x{height}", "-seed", str(rng.randrange(1 << 30)), "plasma:fractal",
            "-blur", "0x1"]
    if quality:
        args += ["-quality", str(quality)]
    run(*args, f"{fmt}:{path}")
    return path


def pdf(name, pages):
    # A plain PDF with compressed text streams and a correct xref table.
    objects = []
    kids = " ".join(f"{3 + 2 * i} 0 R" for i in range(pages))
    objects.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    objects.append(f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>".encode())
    for i in range(pages):
        text = "BT /F1 10 Tf 40 800 Td " + " ".join(f"({words(12)}) Tj 0 -14 Td" for _ in range(50)) + " ET"
        stream = zlib.compress(text.encode())
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents {4 + 2 * i} 0 R >>".encode())
        objects.append(f"<< /Length {len(stream)} /Filter /FlateDecode >>\nstream\n".encode() + stream + b"\nendstream")
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(f"{number} 0 obj\n".encode() + body + b"\nendobj\n")
    xref = out.tell()
    out.write(f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode())
    for offset in offsets:
        out.write(f"{offset:010d} 00000 n \n".encode())
    out.write(f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(out.getvalue())
    return path


def archive(name, kind):
    path = os.path.join(work, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        if kind == "odt":
            z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text",
                       compress_type=zipfile.ZIP_STORED)
            z.writestr("content.xml", "<office:document-content>" + words(4000) + "</office:document-content>")
            z.writestr("META-INF/manifest.xml", "<manifest/>")
        elif kind == "epub":
            z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
            z.writestr("OEBPS/chapter1.xhtml", "<html>" + words(6000) + "</html>")
            z.writestr("META-INF/container.xml", "<container/>")
        elif kind in ("docx", "xlsx", "pptx"):
            part = {"docx": "word/document.xml", "xlsx": "xl/workbook.xml", "pptx": "ppt/presentation.xml"}[kind]
            z.writestr("[Content_Types].xml", "<Types/>")
            z.writestr("_rels/.rels", "<Relationships/>")
            z.writestr(part, "<doc>" + words(5000) + "</doc>")
        elif kind == "jar":
            z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
            z.writestr("org/example/Main.class", os.urandom(3000))
        else:
            z.writestr("notes.txt", words(3000))
            z.write(picture(name + ".inner.png", "png", 300, 200), "picture.png")
    return path


def database(name, rows):
    path = os.path.join(work, name)
    db = sqlite3.connect(path)
    db.execute("create table t (id integer primary key, name text, value real)")
    db.executemany("insert into t (name, value) values (?, ?)", ((words(6), rng.random()) for _ in range(rows)))
    db.commit()
    db.close()
    return path


def sound_wav(name, seconds):
    path = os.path.join(work, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(bytes(rng.getrandbits(8) for _ in range(22050 * 2 * seconds)))
    return path


def sox(name, seconds):
    path = os.path.join(work, name)
    run("sox", "-n", path, "synth", str(seconds), "pluck", str(rng.randrange(200, 800)), "vol", "0.5")
    return path


def video(name, seconds):
    path = os.path.join(work, name)
    run("ffmpeg", "-y", "-f", "lavfi", "-i", f"testsrc=duration={seconds}:size=320x240:rate=15", "-pix_fmt", "yuv420p",
        path)
    return path


def seven_zip(name):
    path = os.path.join(work, name)
    inner = database(name + ".inner.sqlite", 800)
    run("7z", "a", "-bd", path, inner)
    return path


files = []
for i in range(40):
    files.append(picture(f"photo{i:02d}.jpg", "jpg", rng.choice([800, 1024, 1600]), rng.choice([600, 768, 1200]), 88))
for i in range(12):
    files.append(picture(f"image{i:02d}.png", "png", 640, 480))
for i in range(6):
    files.append(picture(f"anim{i:02d}.gif", "gif", 320, 240))
for i in range(4):
    files.append(picture(f"scan{i:02d}.bmp", "bmp3", 400, 300))
for i in range(4):
    files.append(picture(f"page{i:02d}.tif", "tiff", 500, 400))
for i in range(8):
    files.append(pdf(f"doc{i:02d}.pdf", rng.randrange(2, 20)))
for i, kind in enumerate(["zip", "docx", "xlsx", "pptx", "odt", "epub", "jar", "zip"]):
    files.append(archive(f"archive{i:02d}.{kind}", kind))
for i in range(4):
    files.append(database(f"data{i:02d}.sqlite", rng.randrange(500, 5000)))
for i in range(4):
    files.append(sound_wav(f"voice{i:02d}.wav", rng.randrange(1, 4)))
for i in range(6):
    files.append(sox(f"song{i:02d}.mp3", rng.randrange(5, 30)))
for i in range(4):
    files.append(sox(f"clip{i:02d}.ogg", rng.randrange(5, 20)))
if shutil.which("ffmpeg"):
    for i in range(3):
        files.append(video(f"movie{i:02d}.mp4", 3 + 2 * i))  # distinct lengths, distinct contents
    files.append(video("movie03.mov", 4))
if shutil.which("7z"):
    for i in range(2):
        files.append(seven_zip(f"backup{i:02d}.7z"))
rng.shuffle(files)

with open(image_path, "r+b") as image:
    boot = image.read(512)
    sector = struct.unpack_from("<H", boot, 11)[0]
    per_cluster = boot[13]
    reserved = struct.unpack_from("<H", boot, 14)[0]
    fats = boot[16]
    fat_sectors = struct.unpack_from("<I", boot, 36)[0]
    total = struct.unpack_from("<I", boot, 32)[0] * sector
    cluster = sector * per_cluster
    heap = (reserved + fats * fat_sectors) * sector
    at = heap + 64 * cluster  # past the root folder a quick format writes again
    content = sum(os.path.getsize(p) for p in files)
    # The gaps fill about nine tenths of the volume, on average.
    mean_gap = max(1, int((total * 0.9 - heap - content) / len(files) / cluster))
    manifest = []
    split = 0
    for index, path in enumerate(files):
        data = open(path, "rb").read()
        pieces = []
        clusters = (len(data) + cluster - 1) // cluster
        if path.endswith(".jpg") and split < 10 and clusters > 8:
            # Two pieces: the first ends on a cluster, another file's
            # clusters and a few free ones follow, then the rest.
            split += 1
            first = rng.randrange(2, clusters - 2) * cluster
            between = open(files[(index + 1) % len(files)], "rb").read()[: rng.randrange(1, 6) * cluster]
            pieces.append((at, first))
            image.seek(at)
            image.write(data[:first])
            at += first
            image.seek(at)
            image.write(between)
            at += (len(between) + cluster - 1) // cluster * cluster + rng.randrange(0, 4) * cluster
            pieces.append((at, len(data) - first))
            image.seek(at)
            image.write(data[first:])
            at += (len(data) - first + cluster - 1) // cluster * cluster
        else:
            pieces.append((at, len(data)))
            image.seek(at)
            image.write(data)
            at += clusters * cluster
        # Old content that is no file of a known type (random bytes) lies
        # between the files, as on a volume that was used for a while.
        gap = rng.randrange(0, 2 * mean_gap) * cluster
        image.seek(at)
        image.write(os.urandom(gap))
        at += gap
        if at > total:
            sys.exit("the volume is too small for the content")
        digest = hashlib.sha256(data).hexdigest()
        manifest.append((os.path.basename(path), len(data), digest, ",".join(f"{o}:{n}" for o, n in pieces)))

with open(manifest_path, "w") as out:
    for row in manifest:
        out.write("\t".join(str(v) for v in row) + "\n")
print(f"{len(manifest)} files ({content // (1 << 20)} MiB), {split} in two pieces, {at // (1 << 20)} MiB of the data area used")
