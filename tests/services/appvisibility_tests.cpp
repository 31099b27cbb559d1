/*
 * Tests the sink that turns launcher visibility events into an atomic flag, first alone and then
 * connected to a registered service. The sink tests call its COM methods directly and check
 * reference counts, marshaling, the flag and the notes left in WindowState. The service test
 * subscribes through AdviseStartMenuSink, then sends messages to a control window that makes the
 * service notify its sinks. The flag is passed by reference and so has to outlive the sink, which
 * is why it is declared first in each test.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <string>

#include "app/appvisibilitysink.hpp"
#include "app/runtimestate.hpp"
#include "app/windowstate.hpp"
#include "appvisibilitycontrol.hpp"
#include "platform/createinstance.hpp"

using Microsoft::WRL::ComPtr;

namespace
{

// The reference count, read by a balanced AddRef/Release pair.
ULONG References(IUnknown *object)
{
	// Release returns the count left after the pair, which is the count before it. Such a value is
	// reliable here because no other thread holds the object.
	object->AddRef();
	return object->Release();
}

TEST(AppVisibilitySink, AnswersItsFourInterfacesAndRefusesTheRestWithoutAReference)
{
	std::atomic<bool> flag = false;
	// Writing through GetAddressOf adopts the reference the new object starts with. Assigning the
	// raw pointer would add a second one, and the count of 1 checked next would be 2.
	ComPtr<IAppVisibilityEvents> sink;
	*sink.GetAddressOf() = new AppVisibilitySink(flag);
	ASSERT_EQ(References(sink.Get()), 1u);

	for (const IID &iid :
	     {__uuidof(IUnknown), __uuidof(IAppVisibilityEvents), __uuidof(IAgileObject), __uuidof(IMarshal)}) {
		// Declared inside the loop so that its reference is released each round; otherwise the
		// count would climb past 2.
		ComPtr<IUnknown> answer;
		EXPECT_EQ(sink->QueryInterface(iid, reinterpret_cast<void **>(answer.GetAddressOf())), S_OK);
		EXPECT_NE(answer, nullptr);
		EXPECT_EQ(References(sink.Get()), 2u) << "each answer holds one reference to the sink";
	}

	for (const IID &iid : {__uuidof(IDispatch), __uuidof(IInspectable), __uuidof(IAppVisibility),
	                       __uuidof(IClassFactory), __uuidof(IStream), IID_NULL}) {
		// Starts as a non-null value, so the check below proves that a refusal clears the pointer,
		// as COM requires.
		void *answer = reinterpret_cast<void *>(1);
		EXPECT_EQ(sink->QueryInterface(iid, &answer), E_NOINTERFACE);
		EXPECT_EQ(answer, nullptr);
		EXPECT_EQ(References(sink.Get()), 1u);
	}
	EXPECT_EQ(sink->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
}

// {0000033A-0000-0000-C000-000000000046}; MinGW-w64's libuuid has another value.
constexpr CLSID kInProcFreeMarshaler = {0x0000033a, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Agile through the system's own free-threaded marshaler, not a home-made one.
TEST(AppVisibilitySink, MarshalsThroughTheFreeThreadedMarshaler)
{
	std::atomic<bool> flag = false;
	ComPtr<IAppVisibilityEvents> sink;
	*sink.GetAddressOf() = new AppVisibilitySink(flag);
	ComPtr<IMarshal> marshal;
	ASSERT_EQ(sink.As(&marshal), S_OK);
	CLSID unmarshaler = {};
	// The marshaler names the class that will unpack the interface in the receiving apartment,
	// which reveals whose marshaler is answering.
	ASSERT_EQ(marshal->GetUnmarshalClass(__uuidof(IAppVisibilityEvents), sink.Get(), MSHCTX_INPROC, nullptr,
	                                     MSHLFLAGS_NORMAL, &unmarshaler),
	          S_OK);
	EXPECT_EQ(unmarshaler, kInProcFreeMarshaler);
	// The marshaler's interface holds a reference to the sink, so the count must drop back to 1
	// once it is gone.
	marshal.Reset();
	EXPECT_EQ(References(sink.Get()), 1u);
}

// Each launcher report is also a note, so the worker's pause ends and the
// look follows at once.
TEST(AppVisibilitySink, FollowsTheLauncherAndIgnoresMonitorChanges)
{
	const Engine engine;
	// Taking also clears what was noted, so each call reports only what came in since the last
	// one. The second check in the loop depends on that.
	const auto noted = [] { return WindowState::Take(std::chrono::steady_clock::now()).anything; };
	std::atomic<bool> flag = false;
	ComPtr<IAppVisibilityEvents> sink;
	*sink.GetAddressOf() = new AppVisibilitySink(flag);
	// Repeated values must still wake the worker though the flag stays put, and 7 stands for any
	// non-zero BOOL, which counts as visible.
	const struct {
		BOOL visible;
		bool flag;
	} steps[] = {{TRUE, true}, {TRUE, true}, {FALSE, false}, {FALSE, false}, {7, true}, {FALSE, false}};
	for (const auto &step : steps) {
		EXPECT_EQ(sink->LauncherVisibilityChange(step.visible), S_OK);
		EXPECT_EQ(flag.load(), step.flag) << "after " << step.visible;
		EXPECT_TRUE(noted()) << "the worker was not woken after " << step.visible;
		const HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
		EXPECT_EQ(sink->AppVisibilityOnMonitorChanged(monitor, MAV_NO_APP_VISIBLE, MAV_APP_VISIBLE), S_OK);
		EXPECT_EQ(flag.load(), step.flag) << "a monitor change moved the flag";
		EXPECT_FALSE(noted()) << "a monitor change woke the worker";
	}
}

// Connects to the service and finds its control window, whose title is this process's id, so that
// a test can trigger notifications. ASSERT_NE in SetUp stops the test when either is absent.
class AppVisibilityService : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
		service_ = create_instance<IAppVisibility>(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER);
		ASSERT_NE(service_, nullptr) << "the app-visibility stand-in is not registered";
		control_ = FindWindowExW(HWND_MESSAGE, nullptr, kAppVisibilityControlClass,
		                         std::to_wstring(GetCurrentProcessId()).c_str());
		ASSERT_NE(control_, nullptr);
	}
	void TearDown() override
	{
		// The interface must be released while COM is still running, so this comes before
		// CoUninitialize; the member itself is destroyed later.
		service_.Reset();
		CoUninitialize();
	}

	// Plays the shell: returns how many sinks were told.
	LRESULT Send(const wchar_t *name, WPARAM wparam = 0, LPARAM lparam = 0)
	{
		// Stays 0 if the send fails or takes over 5 seconds, so a failure reads as no sinks told.
		DWORD_PTR result = 0;
		// Registering the same name gives the same message number everywhere in the session, so
		// both sides need to share only the name.
		EXPECT_TRUE(
		    SendMessageTimeoutW(control_, RegisterWindowMessageW(name), wparam, lparam, SMTO_NORMAL, 5000, &result));
		return static_cast<LRESULT>(result);
	}

	ComPtr<IAppVisibility> service_;
	HWND control_ = nullptr;
};

TEST_F(AppVisibilityService, FlagFollowsTheStartMenuBetweenAdviseAndUnadvise)
{
	std::atomic<bool> flag = false;
	const DWORD cookie = AdviseStartMenuSink(service_.Get(), flag);
	ASSERT_NE(cookie, 0u);
	EXPECT_EQ(Send(kAppVisibilityCountMessage), 1);

	EXPECT_EQ(Send(kAppVisibilityLauncherMessage, TRUE), 1);
	EXPECT_TRUE(flag.load());
	// The sink is told of the monitor change, hence 1, yet the flag must keep the launcher's
	// value.
	EXPECT_EQ(Send(kAppVisibilityMonitorMessage, 0, MAV_APP_VISIBLE), 1);
	EXPECT_TRUE(flag.load());
	EXPECT_EQ(Send(kAppVisibilityLauncherMessage, FALSE), 1);
	EXPECT_FALSE(flag.load());

	UnadviseStartMenuSink(service_.Get(), cookie);
	EXPECT_EQ(Send(kAppVisibilityCountMessage), 0) << "the service still holds the sink";
	// The flag was false before this, so a sink still connected would turn it true and be caught
	// below.
	EXPECT_EQ(Send(kAppVisibilityLauncherMessage, TRUE), 0);
	EXPECT_FALSE(flag.load());
}

} // namespace
