/*
 * Checks how a Win32 last error becomes an HRESULT and how an HRESULT is worded for the user, with
 * and without a system text.
 */
#include <gtest/gtest.h>

#include "diagnostics/errorreporting.hpp"

namespace
{

struct LastErrorCase {
	DWORD error;
	HRESULT expected;
};

TEST(HresultFromLastError, MapsWin32CodesTheStandardWay)
{
	constexpr LastErrorCase cases[] = {
	    {0, 0},
	    {ERROR_ACCESS_DENIED, static_cast<HRESULT>(0x80070005)},
	    {0x12345, static_cast<HRESULT>(0x80072345)},    // only the low 16 bits survive
	    {0x80004005, static_cast<HRESULT>(0x80004005)}, // already an HRESULT
	};
	for (const auto &c : cases) {
		// Set right before the call, because the function under test takes its input from the
		// thread's last error.
		SetLastError(c.error);
		EXPECT_EQ(HresultFromLastError(), c.expected) << std::hex << c.error;
	}
}

TEST(DescribeHresult, PrefixesTextAndGivesEightLowerCaseDigits)
{
	const std::wstring text = DescribeHresult(static_cast<HRESULT>(0x8007000E));
	EXPECT_TRUE(text.starts_with(L"Exception from HRESULT: ")) << text;
	EXPECT_TRUE(text.ends_with(L" (0x8007000e)")) << text;
	EXPECT_EQ(text.find(L"  ("), std::wstring::npos) << "trailing blanks must be trimmed: " << text;
}

TEST(DescribeHresult, FallsBackWhenTheSystemHasNoText)
{
	// Bit 29 is set in 0xA0001234, which marks a code that is not Microsoft's own, so the system
	// has no message for it.
	EXPECT_EQ(DescribeHresult(static_cast<HRESULT>(0xA0001234)),
	          L"Exception from HRESULT: [failed to get error message for HRESULT] (0xa0001234)");
}

} // namespace
