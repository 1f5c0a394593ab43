#!/usr/bin/python3
"""The simple archive written from its layout alone, to check the program's
reader and writer against: build FOLDER ARCHIVE, or extract ARCHIVE FOLDER
(ARCHIVE may be an upgrade file: everything after MARKER, when given)."""
import os
import struct
import sys

HEADER = struct.Struct("<4s128sIIH")  # 142 bytes
RECORD = struct.Struct("<128sHII")  # 138 bytes


def crc16(data, crc=0xFFFF):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def walk(folder, prefix="./"):
    for name in sorted(n for n in os.listdir(folder) if not n.startswith(".")):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            continue
        if os.path.isdir(path):
            yield from walk(path, prefix + name + "/")
        elif os.path.isfile(path):
            yield prefix + name, path


def build(folder, archive, name):
    files = list(walk(folder))
    records, data = b"", b""
    for rel, path in files:
        st = os.stat(path)
        with open(path, "rb") as f:
            content = f.read()
        records += RECORD.pack(rel.encode(), st.st_mode & 0o777, len(content), int(st.st_mtime))
        data += content
    head = HEADER.pack(b"ABCD", name.encode(), len(files), len(data), 0)
    crc = crc16(head[:140] + records + data)
    with open(archive, "wb") as f:
        f.write(HEADER.pack(b"ABCD", name.encode(), len(files), len(data), crc) + records + data)


def extract(archive, folder, marker):
    with open(archive, "rb") as f:
        image = f.read()
    if marker:
        image = image[image.index(marker.encode()) + len(marker):]
    magic, _, count, length, crc = HEADER.unpack_from(image, 0)
    end = HEADER.size + count * RECORD.size + length
    if magic != b"ABCD" or end > len(image) or crc16(image[:140] + image[HEADER.size:end]) != crc:
        sys.exit("invalid archive")
    pos = HEADER.size + count * RECORD.size
    for i in range(count):
        path, mode, size, mtime = RECORD.unpack_from(image, HEADER.size + i * RECORD.size)
        rel = path.split(b"\0")[0].decode()
        assert rel.startswith("./") and ".." not in rel.split("/"), rel
        target = os.path.join(folder, rel[2:])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(image[pos:pos + size])
        os.chmod(target, mode)
        os.utime(target, (mtime, mtime))
        pos += size
    print("trailer %d" % (len(image) - end))


if __name__ == "__main__":
    if sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else os.path.basename(sys.argv[3]))
    else:
        extract(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
