#!/usr/bin/env python3
"""Prints the package family name Windows derives from a package's name and
publisher: NAME_ followed by 13 characters of Crockford-style base32 of the
first 8 bytes of SHA-256 over the publisher in UTF-16LE.
   package-family.py NAME PUBLISHER"""
import hashlib
import sys

ALPHABET = "0123456789abcdefghjkmnpqrstvwxyz"


def publisher_id(publisher: str) -> str:
    digest = hashlib.sha256(publisher.encode("utf-16-le")).digest()[:8]
    bits = "".join(f"{byte:08b}" for byte in digest) + "0"  # 65 bits: 13 groups of 5
    return "".join(ALPHABET[int(bits[i:i + 5], 2)] for i in range(0, 65, 5))


if __name__ == "__main__":
    name, publisher = sys.argv[1], sys.argv[2]
    print(f"{name}_{publisher_id(publisher)}", end="")
