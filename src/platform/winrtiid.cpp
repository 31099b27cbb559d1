/*
 * Turns a type signature into an interface id: ParameterizedInterfaceId puts fixed namespace bytes
 * before the signature, hashes the whole with Sha1 and packs the first 16 digest bytes into a
 * GUID. GuidSignature writes a GUID as the text that signatures embed. No state is kept between
 * calls, so equal signatures give equal ids.
 */
#include "platform/winrtiid.hpp"

#include <cstdio>

namespace
{
std::uint32_t RotateLeft(std::uint32_t value, int bits)
{
	// bits must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined for
	// this type.
	return (value << bits) | (value >> (32 - bits));
}

// Every id made from a signature lives in this namespace.
constexpr std::uint8_t kPinterfaceNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                   0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
} // namespace

namespace winrt_abi
{

std::array<std::uint8_t, 20> Sha1(std::string_view data)
{
	std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

	// Message, the 0x80 marker, zero padding to 56 mod 64, the bit length.
	std::string message(data);
	const std::uint64_t bit_length = static_cast<std::uint64_t>(data.size()) * 8;
	message.push_back(static_cast<char>(0x80));
	// A 3-byte message is 4 bytes with its marker and gets 52 zeros; a 56-byte one is already at
	// 57 and runs on into a second block.
	while (message.size() % 64 != 56) {
		message.push_back('\0');
	}
	for (int shift = 56; shift >= 0; shift -= 8) {
		message.push_back(static_cast<char>((bit_length >> shift) & 0xFF));
	}

	for (std::size_t block = 0; block < message.size(); block += 64) {
		std::uint32_t w[80];
		for (int i = 0; i < 16; ++i) {
			const auto *p = reinterpret_cast<const unsigned char *>(message.data() + block + i * 4);
			// Assembled byte by byte, so the words are big-endian whatever the byte order of the
			// machine.
			w[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
		}
		for (int i = 16; i < 80; ++i) {
			w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
		}
		std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
		for (int i = 0; i < 80; ++i) {
			std::uint32_t f, k;
			if (i < 20) {
				f = (b & c) | (~b & d);
				k = 0x5A827999;
			} else if (i < 40) {
				f = b ^ c ^ d;
				k = 0x6ED9EBA1;
			} else if (i < 60) {
				f = (b & c) | (b & d) | (c & d);
				k = 0x8F1BBCDC;
			} else {
				f = b ^ c ^ d;
				k = 0xCA62C1D6;
			}
			const std::uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
			e = d;
			d = c;
			c = RotateLeft(b, 30);
			b = a;
			a = next;
		}
		// Added, not assigned: each block starts from the sums the previous one left.
		h[0] += a;
		h[1] += b;
		h[2] += c;
		h[3] += d;
		h[4] += e;
	}

	std::array<std::uint8_t, 20> digest;
	for (int i = 0; i < 5; ++i) {
		for (int j = 0; j < 4; ++j) {
			digest[i * 4 + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
		}
	}
	return digest;
}

GUID ParameterizedInterfaceId(std::string_view signature)
{
	std::string input(reinterpret_cast<const char *>(kPinterfaceNamespace), sizeof(kPinterfaceNamespace));
	input += signature;
	const auto hash = Sha1(input);

	// The first 16 bytes in big-endian order, version 5, variant 10.
	GUID id;
	id.Data1 = (DWORD(hash[0]) << 24) | (DWORD(hash[1]) << 16) | (DWORD(hash[2]) << 8) | hash[3];
	id.Data2 = static_cast<WORD>((hash[4] << 8) | hash[5]);
	// Only the top four bits are replaced: hash bytes 0xAB and 0xCD give 0x5BCD.
	id.Data3 = static_cast<WORD>((((hash[6] << 8) | hash[7]) & 0x0FFF) | 0x5000);
	// Only the top two bits are replaced: 0xFF becomes 0xBF.
	id.Data4[0] = static_cast<BYTE>((hash[8] & 0x3F) | 0x80);
	for (int i = 1; i < 8; ++i) {
		id.Data4[i] = hash[8 + i];
	}
	return id;
}

std::string GuidSignature(const GUID &id)
{
	// 32 hex digits, four hyphens, two braces and the terminating null.
	char text[39];
	std::snprintf(text, sizeof(text), "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
	              static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
	              id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
	return text;
}

} // namespace winrt_abi
