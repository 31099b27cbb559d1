// The hidden message window: callback routing, removal by cookie, and what the
// rest of the system can see of the window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/messagewindow.hpp"
#include "windows/random.hpp"

namespace
{
// Drives real MessageWindow objects with sent and posted messages and checks the answers, the
// callbacks' side effects and what the system reports about the window and its class. Most cases
// register lambdas that record their calls, send a message on the same thread, which runs them
// before SendMessageW returns, and compare the record. The cookies from registering are then used
// to remove callbacks again. The last case checks the random number helper by itself.
constexpr unsigned kProbe = WM_APP + 7;

// DefWindowProcW answers WM_GETTEXTLENGTH with the title's length, so default
// processing is visible in the result.
constexpr wchar_t kTitle[] = L"Routing probe";
// 13 for this title, a value that none of the callback cases expects, so default processing cannot
// be mistaken for a callback's answer.
constexpr LRESULT kDefault = static_cast<LRESULT>(std::char_traits<wchar_t>::length(kTitle));

TEST(MessageWindow, CombinesCallbackResultsAsTheLargestNotBelowZero)
{
	struct Case {
		const char *name;
		std::vector<LRESULT> results;
		LRESULT expected;
	};
	// The answer is the maximum of 0 and the results: {-1, -2} gives 0 and {2, 9, 4} gives 9. {0}
	// must give 0 and not 13, since a registered callback replaces default processing even when it
	// returns 0.
	const Case cases[] = {
	    {"none registered", {}, kDefault},   {"one positive", {5}, 5},        {"positive and negative", {5, -3}, 5},
	    {"negative first", {-3, 5}, 5},      {"only negatives", {-1, -2}, 0}, {"zero", {0}, 0},
	    {"several positives", {2, 9, 4}, 9},
	};
	for (const auto &test : cases) {
		// A new window for each case keeps callbacks of earlier ones out. Reusing the class name
		// works because the class goes away with its window.
		MessageWindow window(L"MistpaneRoutingProbe", kTitle);
		for (const LRESULT result : test.results) {
			window.RegisterCallback(WM_GETTEXTLENGTH, [result](WPARAM, LPARAM) { return result; });
		}
		EXPECT_EQ(SendMessageW(window.window(), WM_GETTEXTLENGTH, 0, 0), test.expected) << test.name;
	}
}

TEST(MessageWindow, RunsEveryCallbackInOrderWithTheParameters)
{
	MessageWindow window(L"MistpaneRoutingProbe", kTitle);
	std::vector<std::pair<int, std::pair<WPARAM, LPARAM>>> seen;
	for (int i = 0; i < 3; ++i) {
		// The index is captured by value, because the callbacks run after the loop has ended.
		window.RegisterCallback(kProbe, [&seen, i](WPARAM w, LPARAM l) {
			seen.push_back({i, {w, l}});
			return 0;
		});
	}
	SendMessageW(window.window(), kProbe, 11, 22);
	const decltype(seen) expected = {{0, {11, 22}}, {1, {11, 22}}, {2, {11, 22}}};
	EXPECT_EQ(seen, expected);
}

TEST(MessageWindow, UnregisteringReordersAndFallsBackToDefaultProcessing)
{
	MessageWindow window(L"MistpaneRoutingProbe", kTitle);
	std::vector<int> order;
	std::vector<CallbackCookie> cookies;
	for (int i = 1; i <= 3; ++i) {
		cookies.push_back(window.RegisterCallback(WM_GETTEXTLENGTH, [&order, i](WPARAM, LPARAM) {
			order.push_back(i);
			return 100;
		}));
	}

	// The list 1, 2, 3 becomes 3, 2: the last entry moves into the freed place. Code that uses
	// callbacks must not count on registration order after a removal.
	ASSERT_TRUE(window.UnregisterCallback(cookies[0]));
	EXPECT_EQ(SendMessageW(window.window(), WM_GETTEXTLENGTH, 0, 0), 100);
	EXPECT_EQ(order, (std::vector<int>{3, 2})) << "the last takes the place of the removed one";

	// Removing a cookie again finds nothing; so does one of another message.
	EXPECT_FALSE(window.UnregisterCallback(cookies[0]));
	// The right id under the wrong message must not match; a cookie is valid as the pair of both.
	EXPECT_FALSE(window.UnregisterCallback({kProbe, cookies[1].id}));

	// Callback 3 has moved and callback 2 has not, and both cookies still find their own entry.
	EXPECT_TRUE(window.UnregisterCallback(cookies[1]));
	EXPECT_TRUE(window.UnregisterCallback(cookies[2]));
	EXPECT_EQ(SendMessageW(window.window(), WM_GETTEXTLENGTH, 0, 0), kDefault) << "all callbacks removed";
}

// With thousands of callbacks on one message, random 16-bit ids would
// collide; each cookie must still remove its own callback and no other.
TEST(MessageWindow, EveryCookieRemovesItsOwnCallback)
{
	MessageWindow window(L"MistpaneRoutingProbe", kTitle);
	constexpr int kCount = 3000;
	std::vector<int> calls(kCount);
	std::vector<CallbackCookie> cookies;
	for (int i = 0; i < kCount; ++i) {
		cookies.push_back(window.RegisterCallback(kProbe, [&calls, i](WPARAM, LPARAM) {
			++calls[i];
			return 0;
		}));
	}
	// Removes the callbacks with even numbers, so each one left has removed neighbours.
	for (int i = 0; i < kCount; i += 2) {
		ASSERT_TRUE(window.UnregisterCallback(cookies[i]));
	}
	SendMessageW(window.window(), kProbe, 0, 0);
	int wrong = 0;
	for (int i = 0; i < kCount; ++i) {
		// Odd callbacks must have run once and even ones not at all. Counting the misfits gives
		// one failure message instead of thousands.
		wrong += calls[i] != (i % 2 ? 1 : 0);
	}
	EXPECT_EQ(wrong, 0) << "callbacks removed or kept by another cookie";
}

TEST(MessageWindow, IsAHiddenTopLevelWindowFoundByClassAndTitle)
{
	// No icon 999 in this executable: logged, and the class still registers.
	MessageWindow window(L"MistpaneFindProbe", L"Find me", GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999));
	ASSERT_NE(window.window().handle(), nullptr);
	// The missing icon leaves the class without one, which shows that the failure was passed over
	// and not replaced by another icon.
	EXPECT_EQ(GetClassLongPtrW(window.window(), GCLP_HICON), 0);
	EXPECT_EQ(Window::Find(L"MistpaneFindProbe", L"Find me"), window.window());
	EXPECT_FALSE(IsWindowVisible(window.window()));
	EXPECT_EQ(GetParent(window.window()), nullptr);
	// A message-only window would have a different parent here than the desktop.
	EXPECT_EQ(GetAncestor(window.window(), GA_PARENT), GetDesktopWindow()) << "not message-only";

	// A broadcast reaches it: message-only windows would miss "TaskbarCreated".
	const UINT broadcast = RegisterWindowMessageW(L"MistpaneBroadcastProbe");
	int received = 0;
	window.RegisterCallback(broadcast, [&](WPARAM, LPARAM) {
		++received;
		return 0;
	});
	// The broadcast is posted, so the callback runs only when the loop below takes the message
	// from this thread's queue.
	PostMessageW(HWND_BROADCAST, broadcast, 0, 0);
	MSG message;
	while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
		DispatchMessageW(&message);
	}
	EXPECT_EQ(received, 1);
}

TEST(MessageWindow, ClassGoesAwayWithTheWindow)
{
	{
		MessageWindow window(L"MistpaneLifetimeProbe", L"Lifetime");
		WNDCLASSEXW info = {};
		info.cbSize = sizeof(info);
		ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"MistpaneLifetimeProbe", &info));
	}
	// The inner scope has destroyed the window by now; neither it nor its class may be found.
	EXPECT_EQ(FindWindowW(L"MistpaneLifetimeProbe", nullptr), nullptr);
	WNDCLASSEXW info = {};
	info.cbSize = sizeof(info);
	EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"MistpaneLifetimeProbe", &info));
	// And the name can be registered again.
	MessageWindow again(L"MistpaneLifetimeProbe", L"Lifetime");
	EXPECT_NE(again.window().handle(), nullptr);
}

TEST(GetRandomNumber, StaysInItsClosedRangeAndReachesBothEnds)
{
	bool low = false, high = false;
	for (int i = 0; i < 2000; ++i) {
		// Both limits belong to the range, so there are four possible values; over 2000 draws,
		// missing one of the ends by chance is practically impossible.
		const auto value = GetRandomNumber<unsigned>(0x8000, 0x8003);
		ASSERT_GE(value, 0x8000u);
		ASSERT_LE(value, 0x8003u);
		low |= value == 0x8000;
		high |= value == 0x8003;
	}
	EXPECT_TRUE(low && high);
}
} // namespace
