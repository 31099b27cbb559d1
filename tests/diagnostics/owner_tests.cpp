// The handle owners: each handle is released exactly once, whoever holds it
// last, and a release the system refuses reaches the log with its kind's text.
#include <gtest/gtest.h>

#include <utility>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "testsupport.hpp"

namespace
{

HANDLE OpenScratchFile()
{
	const std::wstring path = testsupport::ScratchFolder() + L"\\held.txt";
	return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Closing it again tells whether it was still open.
bool StillOpen(HANDLE handle)
{
	return CloseHandle(handle) != FALSE;
}

} // namespace

TEST(HandleOwner, EachWayOfLettingGoReleasesOnceOrNotAtAll)
{
	struct Case {
		const char *name;
		void (*let_go)(FileHandle &owner);
		bool released;
	};
	const Case cases[] = {
	    {"destroyed", [](FileHandle &owner) { FileHandle gone(std::move(owner)); }, true},
	    {"closed twice",
	     [](FileHandle &owner) {
		     EXPECT_TRUE(owner.close());
		     EXPECT_TRUE(owner.close());
	     },
	     true},
	    {"moved, then the moved-from one destroyed",
	     [](FileHandle &owner) {
		     FileHandle target;
		     target = std::move(owner);
		     {
			     FileHandle moved_from(std::move(owner));
		     }
		     EXPECT_TRUE(target.close());
	     },
	     true},
	    {"reset to nothing", [](FileHandle &owner) { owner.reset(INVALID_HANDLE_VALUE); }, true},
	    {"released", [](FileHandle &owner) { owner.release(); }, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const HANDLE raw = OpenScratchFile();
		ASSERT_NE(raw, INVALID_HANDLE_VALUE);
		{
			FileHandle owner(raw);
			ASSERT_TRUE(owner);
			c.let_go(owner);
			EXPECT_FALSE(owner);
		}
		EXPECT_EQ(StillOpen(raw), !c.released);
	}
	// A failed CreateFileW's value and null both hold nothing.
	EXPECT_FALSE(FileHandle());
	EXPECT_FALSE(FileHandle(nullptr));
	EXPECT_TRUE(FileHandle(INVALID_HANDLE_VALUE).close());
}

CHILD_SCENARIO(release_refused)
{
	const HANDLE raw = OpenScratchFile();
	FileHandle owner(raw);
	CloseHandle(raw); // behind the owner's back: its own close must fail
	return owner.close() ? 1 : 0;
}

TEST(HandleOwner, ARefusedReleaseIsLoggedWithItsKindsText)
{
	const std::wstring root = testsupport::ScratchFolder();
	testsupport::ChildProcess child("release_refused", root);
	ASSERT_EQ(child.Wait(), 0u) << "close() did not answer false";
	const auto lines = testsupport::LogLines(root);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(testsupport::WithoutStamp(lines[0]).starts_with(
	    L"Failed to close a file. " + DescribeHresult(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)) + L" ("))
	    << testsupport::WithoutStamp(lines[0]);
}
