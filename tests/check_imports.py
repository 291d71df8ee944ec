"""Checks that a Windows program loads no library at start but the ones named: every
library a program imports is loaded, at a cost, before its first line runs.

usage: check_imports.py PROGRAM.exe LIBRARY...   (names without .dll, any case)
"""
import struct
import sys


def imported_libraries(data):
    """The names in the import directory of a PE image, lower case, without ".dll"."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError("address outside the sections: %#x" % rva)

    names = []
    at = offset(import_rva)
    while True:
        entry = struct.unpack_from("<IIIII", data, at)
        if not any(entry):
            return names
        start = offset(entry[3])
        name = data[start:data.index(b"\0", start)].decode("ascii").lower()
        names.append(name[:-4] if name.endswith(".dll") else name)
        at += 20


def main():
    with open(sys.argv[1], "rb") as f:
        names = imported_libraries(f.read())
    allowed = {n.lower() for n in sys.argv[2:]}
    extra = sorted(set(names) - allowed)
    print("imports:", " ".join(names))
    if extra:
        print("loaded at start but not allowed:", " ".join(extra))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
