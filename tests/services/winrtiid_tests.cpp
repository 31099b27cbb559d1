/*
 * Checks a SHA-1 routine and the ids computed for parameterized WinRT interfaces against known
 * values. Both tests walk a table and compare text, digests through Hex and ids through
 * GuidSignature, so a mismatch prints both values in full. WinRT derives such an id from a SHA-1
 * hash, so when both tests fail, look at the hash first.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/winrtstartuptask.hpp"

namespace
{
using namespace winrt_abi;

std::string Hex(const std::array<std::uint8_t, 20> &digest)
{
	std::string text;
	for (auto byte : digest) {
		char pair[3];
		// Two digits even for a small byte: 0x0a gives "0a", not "a", so 20 bytes come out as 40
		// characters. The third char holds the terminator.
		std::snprintf(pair, sizeof(pair), "%02x", byte);
		text += pair;
	}
	return text;
}

// Includes a message that needs a second block once padded (56 bytes).
TEST(Sha1, MatchesTheStandardTestVectors)
{
	const struct {
		const char *message;
		const char *digest;
	} cases[] = {
	    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
	    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
	    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(Hex(Sha1(c.message)), c.digest) << '"' << c.message << '"';
	}
	// 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding takes a block to itself.
	EXPECT_EQ(Hex(Sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// The ids Windows gives these instantiations: a wrong one would pass against
// our stand-ins and fail against the real system.
TEST(ParameterizedInterfaceId, GivesThePublishedIds)
{
	const struct {
		const char *name;
		GUID id;
		const char *published;
	} cases[] = {
	    {"AsyncOperationCompletedHandler<boolean>", AsyncOperationCompletedHandler<bool>::Id(),
	     "{c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a}"},
	    {"IVectorView<StartupTask>", IVectorView<StartupTask>::Id(), "{ea3b1b7a-5071-5986-88fc-912dbbf845fb}"},
	    {"IAsyncOperation<IVectorView<StartupTask>>", IAsyncOperation<IVectorView<StartupTask>>::Id(),
	     "{16543165-5b65-5683-8a02-c385659158bd}"},
	    {"AsyncOperationCompletedHandler<IVectorView<StartupTask>>",
	     AsyncOperationCompletedHandler<IVectorView<StartupTask>>::Id(), "{15d40795-41f9-50d7-a39e-5390981af651}"},
	    {"IAsyncOperation<StartupTask>", IAsyncOperation<StartupTask>::Id(), "{cbec7a4e-a046-5330-873d-0fce228792fa}"},
	    {"IAsyncOperation<StartupTaskState>", IAsyncOperation<StartupTaskState>::Id(),
	     "{5239a934-80e2-518f-b819-1f316f379a3f}"},
	    {"AsyncOperationCompletedHandler<StartupTaskState>", AsyncOperationCompletedHandler<StartupTaskState>::Id(),
	     "{70a0bf67-19e8-5a86-a32e-3c9863825a04}"},
	};
	for (const auto &c : cases) {
		// Compared as plain text: braces and lower-case digits count too.
		EXPECT_EQ(GuidSignature(c.id), c.published) << c.name;
	}
}

} // namespace
