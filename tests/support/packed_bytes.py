"""Packed (SZDD) files and packed-file stores made by hand, for the Python
tests: the one place they write these bytes (patch_bytes.h is the C++ twin)."""
import struct

SZDD_MAGIC = b"SZDD\x88\xf0\x27\x33"


def szdd_header(size, mode=b"A", missing=b"\0"):
    """The 14-byte header: magic, mode, the name's missing last character, the
    expanded size."""
    return SZDD_MAGIC + mode + missing + struct.pack("<I", size)


def szdd_payload(items):
    """Groups of a control byte and up to eight items: an int is a literal
    byte, a (position, length) pair a match."""
    out = bytearray()
    for first in range(0, len(items), 8):
        control = len(out)
        out.append(0)
        for bit, item in enumerate(items[first:first + 8]):
            if isinstance(item, int):
                out[control] |= 1 << bit
                out.append(item)
            else:
                position, length = item
                out += bytes([position & 0xFF, (position >> 4) & 0xF0 | (length - 3)])
    return bytes(out)


def literal_szdd(data, claimed=None):
    """A packed file of literals only, claiming the given expanded size (by
    default the data's own)."""
    return szdd_header(len(data) if claimed is None else claimed) + szdd_payload(list(data))


def store(*records):
    """A packed-file store: each record its 4-byte length, then its bytes."""
    return b"".join(struct.pack("<I", len(record)) + record for record in records)
