/*
 * Checks how the program works on this computer and writes the outcome as a Markdown report.
 * CheckRun::Run goes through the steps on the main thread: it takes over from a running instance,
 * collects system facts, asks for the Start menu, puts test looks on the taskbars and reads them
 * back, then starts the engine and its worker to measure cost and events. The steps write into one
 * shared findings_, which becomes text only after the taskbars are restored. Waits pump messages,
 * so hooks and window callbacks keep working and another start can cut the check short through
 * interrupted_. Accent calls pass through CountingCall, whose records show when the worker changed
 * a look. The window used for the event step belongs to a second process, which runs
 * RunCheckWindow.
 */
#include "main/check.hpp"

#include <roapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/appvisibilitysink.hpp"
#include "app/decision.hpp"
#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/taskbars.hpp"
#include "app/windowtracking.hpp"
#include "app/worker.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "config/textfile.hpp"
#include "diagnostics/checkreport.hpp"
#include "diagnostics/crashguard.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/packageidentity.hpp"
#include "diagnostics/uitext.hpp"
#include "main/takeover.hpp"
#include "platform/hardening.hpp"
#include "platform/uilanguage.hpp"
#include "platform/win32.hpp"
#include "platform/windows11.hpp"
#include "windows/eventhook.hpp"
#include "windows/messagewindow.hpp"
#include "windows/window.hpp"

using Microsoft::WRL::ComPtr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace
{

// The whole check ends within a minute: each step below is bounded, and a
// step that could end after this much time is skipped (and said so); the
// restore and the report after them take a second or two.
constexpr auto kWholeCheck = 55s;
// How long a look may take to show on the screen, and how often it is read
// meanwhile. Windows composes a new accent within a frame or two.
constexpr DWORD kLookBoundMs = 1000;
// Slept inside the test that PumpUntil repeats, so one look can overrun its bound by a poll. That
// is why a taskbar's three looks are budgeted as 3 * (1000 + 50) = 3150 ms.
constexpr DWORD kLookPollMs = 50;
// How long the look is waited for after each change of our window, and how
// long events still count after it.
constexpr DWORD kFollowBoundMs = 2000;
constexpr DWORD kEventsSettleMs = 300;
// Each cycle makes four changes. The two with a look wait up to 2000 + 300 ms and the other two
// 300 ms, so a cycle waits at most about 5.2 s and three cycles about 15.6 s. The time left is
// tested again before each change.
constexpr int kCycles = 3;
// How long a user has to open the Start menu once asked.
constexpr DWORD kStartBoundMs = 10000;
// How long the worker runs for the cost.
constexpr DWORD kCostMs = 10000;
// How long the first iterations have to put the looks on before that.
constexpr DWORD kCostSettleMs = 500;
// How long a service of Explorer's has to answer.
constexpr DWORD kServiceBoundMs = 2000;
// How long the question about the Start menu has to go away once closed.
constexpr DWORD kQuestionCloseMs = 2000;
// How long the window process has to show its window.
constexpr DWORD kWindowBoundMs = 5000;

// The two opaque looks: far from each other and from any system look (black,
// white, greys, the accent blues).
constexpr unsigned kFirstRgb = 0xE020E0, kSecondRgb = 0x20C040;
// Puts full alpha on a colour written red first: 0x20C040 becomes 0xFF20C040. The accent record
// holds the channels the other way round, so compare records with AbgrOf and not with this.
constexpr COLOR Opaque(unsigned rgb)
{
	return 0xFF000000u | rgb;
}
// How far a pixel's channel may be from a look's colour and still count as
// showing it: the accent is drawn as it is, the taskbar's own shading aside.
constexpr int kChannelTolerance = 48;

// Shared by both processes: RunCheckWindow registers the class and MeasureEvents looks the window
// up by it. The title would not do as a key, as it changes during the check.
constexpr wchar_t kWindowClass[] = L"MistpaneCheckWindow";
constexpr wchar_t kWindowTitle[] = L"Mistpane check";
// Two titles, so that each renaming really changes the text and there is a name change to report.
constexpr wchar_t kWindowTitleRenamed[] = L"Mistpane check (renamed)";

// The default for `to` is evaluated at each call, so MsSince(from) measures up to the moment of
// calling. Fractions of a millisecond are kept.
double MsSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
	return std::chrono::duration<double, std::milli>(to - from).count();
}

std::wstring Hex32(HRESULT result)
{
	// The longest text is "0x" and eight digits, which fits with its terminator. E_FAIL, for one,
	// comes out as 0x80004005.
	wchar_t text[16];
	swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(result));
	return text;
}

// Every accent record the program hands to the platform in this process,
// counted and remembered, then passed on.
struct AccentRecord {
	HWND window;
	swca::ACCENT accent;
	// The colour as it was handed over, blue in the higher byte and red in the lowest; compared
	// with what AbgrOf gives.
	uint32_t abgr;
	Clock::time_point at;
};
// Guards accent_records, which the worker appends to while the main thread searches it. The
// counter beside it is atomic and needs no lock.
std::mutex accent_mutex;
std::vector<AccentRecord> accent_records;
std::atomic<unsigned> accent_calls = 0;
// The platform's own function, kept by Run before CountingCall takes its place. Null where Windows
// does not have it; CountingCall is then not installed, so it can call through this pointer
// without a test.
swca::SetWindowCompositionAttributeFn platform_call = nullptr;

// Any thread (the worker, the main thread).
BOOL WINAPI CountingCall(HWND window, swca::CompositionAttributeData *data)
{
	// Only accent policies are counted. The size is tested before the data is read as an
	// AccentPolicy; a call with another attribute or a shorter record goes on to the platform
	// uncounted.
	if (data && data->Attribute == swca::kAccentPolicyAttribute && data->Data &&
	    data->SizeOfData >= sizeof(swca::AccentPolicy)) {
		const auto *policy = static_cast<const swca::AccentPolicy *>(data->Data);
		accent_calls.fetch_add(1, std::memory_order_relaxed);
		std::lock_guard lock(accent_mutex);
		// The time is taken under the lock, so the records stand in time order, which the searches
		// from either end in MeasureEvents rely on. It is the time of handing the look over,
		// before the platform acts on it.
		accent_records.push_back({window, policy->AccentState, policy->GradientColor, Clock::now()});
	}
	return platform_call(window, data);
}

// The ABGR record of an opaque look, as SetWindowBlur hands it on.
uint32_t AbgrOf(unsigned rgb)
{
	// Swaps red and blue and sets full alpha: 0x20C040 becomes 0xFF40C020. The first colour,
	// 0xE020E0, has equal red and blue and so keeps its order.
	return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

std::wstring RegistryText(const wchar_t *name)
{
	// Room for 255 characters and the terminator. A longer value makes the read fail, and the
	// caller then gets the same empty text as for a missing one. RegGetValueW sees to it that a
	// string it returns is terminated.
	wchar_t value[256];
	DWORD size = sizeof(value);
	// The 64-bit view: a 32-bit program would read WOW6432Node.
	if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
	                 RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS) {
		return {};
	}
	return value;
}

std::optional<DWORD> RegistryNumber(const wchar_t *name)
{
	// Zero is a valid number here, so a failed read is told apart by an empty optional.
	DWORD value = 0;
	DWORD size = sizeof(value);
	if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
	                 RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size) != ERROR_SUCCESS) {
		return std::nullopt;
	}
	return value;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
	PWSTR path = nullptr;
	std::wstring folder;
	if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
		folder = path;
	}
	// The buffer is the caller's to free whether the call succeeded or not, and CoTaskMemFree
	// accepts null. After a failure the folder stays empty.
	CoTaskMemFree(path);
	return folder;
}

std::wstring Shown(const std::wstring &folder)
{
	// The two application-data folders normally lie inside the profile, so the list goes from the
	// narrower folders to the wider one.
	return check::ShownFolder(folder, {{L"%APPDATA%", KnownFolder(FOLDERID_RoamingAppData)},
	                                   {L"%LOCALAPPDATA%", KnownFolder(FOLDERID_LocalAppData)},
	                                   {L"%USERPROFILE%", KnownFolder(FOLDERID_Profile)}});
}

// Builds rows of what was asked, the answer, and how it was found. A source that fails gives a row
// that says "unknown" instead of ending the check, so the report still shows which question
// failed.
std::vector<check::Fact> SystemFacts(const Paths &paths)
{
	std::vector<check::Fact> facts;
	using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
	OSVERSIONINFOW version = {};
	version.dwOSVersionInfoSize = sizeof(version);
	// RtlGetVersion reports the real version whatever the program's manifest declares, unlike
	// GetVersionEx. ntdll is loaded in every process, so its handle can be taken without loading
	// it. The step through void * keeps the compiler from warning about a cast between unlike
	// function types.
	const auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
	if (rtl_get_version && rtl_get_version(&version) == 0) {
		std::wstring build = std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion) +
		                     L"." + std::to_wstring(version.dwBuildNumber);
		std::wstring how = L"RtlGetVersion";
		// The update number is added only when it can be read: build 10.0.22631 with UBR 3007
		// becomes 10.0.22631.3007, and without it the three parts stand alone.
		if (const auto ubr = RegistryNumber(L"UBR")) {
			build += L"." + std::to_wstring(*ubr);
			how += L"; the update (UBR) from HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
		}
		facts.push_back({L"Windows build", build, how});
	} else {
		facts.push_back({L"Windows build", L"unknown", L"RtlGetVersion is missing or failed"});
	}
	const std::wstring product = RegistryText(L"ProductName"), edition = RegistryText(L"EditionID"),
	                   display = RegistryText(L"DisplayVersion");
	std::wstring shown = product.empty() ? L"unknown" : product;
	if (!edition.empty()) {
		shown += L", edition " + edition;
	}
	if (!display.empty()) {
		shown += L", version " + display;
	}
	facts.push_back({L"Windows edition", shown,
	                 L"ProductName, EditionID and DisplayVersion in HKLM\\SOFTWARE\\Microsoft\\Windows "
	                 L"NT\\CurrentVersion (its product name says Windows 10 on Windows 11 too)"});

	ULONG count = 0, size = 0;
	std::wstring language = L"unknown";
	// The first call asks for the length only, in characters with the terminators. The second
	// fills a list of names, each ended by a null, so taking list.c_str() keeps just the first,
	// preferred language.
	if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 1) {
		std::wstring list(size, L'\0');
		if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) {
			language = list.c_str();
		}
	}
	facts.push_back({L"Display language",
	                 language + L" (Mistpane's texts in " +
	                     std::wstring(TextLanguageFor(language) == L"zh-CN" ? L"Chinese" : L"English") + L")",
	                 L"GetUserPreferredUILanguages, the first of the list"});

	HIGHCONTRASTW contrast = {};
	contrast.cbSize = sizeof(contrast);
	if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) {
		facts.push_back({L"High contrast", (contrast.dwFlags & HCF_HIGHCONTRASTON) ? L"on" : L"off",
		                 L"SystemParametersInfo(SPI_GETHIGHCONTRAST)"});
	} else {
		facts.push_back({L"High contrast", L"unknown",
		                 L"SystemParametersInfo(SPI_GETHIGHCONTRAST) failed: " + Hex32(HresultFromLastError())});
	}

	DWORD session = 0;
	const bool has_session = ProcessIdToSessionId(GetCurrentProcessId(), &session);
	const DWORD console = WTSGetActiveConsoleSessionId();
	std::wstring kind = GetSystemMetrics(SM_REMOTESESSION) ? L"remote" : L"console";
	if (has_session) {
		kind += L", session " + std::to_wstring(session) +
		        (session == console ? L" (the console's)" : L" (the console has " + std::to_wstring(console) + L")");
	}
	facts.push_back({L"Session", kind,
	                 L"GetSystemMetrics(SM_REMOTESESSION), ProcessIdToSessionId, "
	                 L"WTSGetActiveConsoleSessionId"});

	std::wstring packaged;
	// The question about the package can throw. Caught here, a failing service costs one row and
	// not the whole report.
	try {
		packaged = HasPackageIdentity() ? L"packaged" : L"not packaged (run from a folder)";
	} catch (const std::exception &) {
		packaged = L"unknown: the application-data service failed";
	}
	facts.push_back({L"Package", packaged, L"Windows.Storage.ApplicationData, as Mistpane asks at start"});
	facts.push_back({L"Settings folder", Shown(paths.config_folder), L"where Mistpane reads config.cfg"});
	facts.push_back({L"Log folder", Shown(LogFolder()), L"where Mistpane writes its logs, and this report"});
	return facts;
}

struct MonitorInfo {
	// Matched with MonitorFromWindow in CheckTaskbars. A monitor's place in the vector, counted
	// from one, is its number in the report.
	HMONITOR handle;
	std::wstring line;
};

// Called by EnumDisplayMonitors once for each monitor, with the vector's address passed through
// LPARAM. A monitor whose details cannot be read is still added and the enumeration goes on, so
// the numbering does not shift.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
	MONITORINFO info = {};
	info.cbSize = sizeof(info);
	std::wstring line;
	if (GetMonitorInfoW(monitor, &info)) {
		const RECT &r = info.rcMonitor;
		line = std::to_wstring(r.right - r.left) + L" x " + std::to_wstring(r.bottom - r.top) + L" at (" +
		       std::to_wstring(r.left) + L", " + std::to_wstring(r.top) + L")" +
		       ((info.dwFlags & MONITORINFOF_PRIMARY) ? L", primary" : L"");
	} else {
		line = L"GetMonitorInfo failed";
	}
	UINT dpi_x = 0, dpi_y = 0;
	const HRESULT dpi = GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
	if (SUCCEEDED(dpi)) {
		// 96 dpi is 100 %, so 120 dpi gives 125 and 144 dpi gives 150. The division is in whole
		// numbers.
		line += L", scaling " + std::to_wstring(dpi_x * 100 / 96) + L" % (GetDpiForMonitor: effective " +
		        std::to_wstring(dpi_x) + L" dpi, Mistpane being per-monitor DPI aware)";
	} else {
		line += L", scaling unknown (GetDpiForMonitor failed: " + Hex32(dpi) + L")";
	}
	reinterpret_cast<std::vector<MonitorInfo> *>(list)->push_back({monitor, line});
	return TRUE;
}

std::vector<MonitorInfo> Monitors()
{
	std::vector<MonitorInfo> monitors;
	EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
	return monitors;
}

// What the screen shows in the taskbar's rectangle now.
struct Pixels {
	// False means that why_not holds the reason and rgb is empty. ShareNear and MeanOf then both
	// give 0, so look at this flag before taking a mean of 0 for black.
	bool read = false;
	std::wstring why_not;
	std::vector<uint32_t> rgb; // 0x00RRGGBB each
};

// Copies the part of the window's rectangle that is on the screen into a bitmap in memory. It
// reads the screen and not the window, so whatever covers the taskbar is read as well.
Pixels ReadScreen(HWND window)
{
	Pixels pixels;
	RECT rect;
	if (!GetWindowRect(window, &rect)) {
		pixels.why_not = L"GetWindowRect failed: " + Hex32(HresultFromLastError());
		return pixels;
	}
	// The virtual screen spans the monitors together and can start at negative coordinates, left
	// of or above the primary one. Only the overlap is copied: a taskbar slid down to rows 1078 to
	// 1126 of a screen 1080 high leaves two rows to read.
	const RECT screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
	                     GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
	                     GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
	RECT shown;
	if (!IntersectRect(&shown, &rect, &screen)) {
		pixels.why_not = L"the taskbar has no area on the screen";
		return pixels;
	}
	const int width = shown.right - shown.left, height = shown.bottom - shown.top;
	const HDC screen_dc = GetDC(nullptr);
	if (!screen_dc) {
		pixels.why_not = L"GetDC of the screen failed";
		return pixels;
	}
	const HDC memory = CreateCompatibleDC(screen_dc);
	BITMAPINFO info = {};
	info.bmiHeader.biSize = sizeof(info.bmiHeader);
	info.bmiHeader.biWidth = width;
	info.bmiHeader.biHeight = -height; // top-down
	info.bmiHeader.biPlanes = 1;
	info.bmiHeader.biBitCount = 32;
	info.bmiHeader.biCompression = BI_RGB;
	void *bits = nullptr;
	const HBITMAP bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
	if (!bitmap) {
		pixels.why_not = L"no bitmap for the pixels";
	} else {
		const HGDIOBJ old = SelectObject(memory, bitmap);
		// CAPTUREBLT takes layered windows into the copy too, which a plain SRCCOPY may leave out.
		if (BitBlt(memory, 0, 0, width, height, screen_dc, shown.left, shown.top, SRCCOPY | CAPTUREBLT)) {
			// GDI may queue its calls. The flush makes sure the copy has been carried out before
			// the bitmap's memory is read directly.
			GdiFlush();
			const auto *data = static_cast<const uint32_t *>(bits);
			// Rows of 32-bit pixels have no padding, so the bitmap is one run of width * height
			// values. The top byte carries no colour and is cleared below, to keep the 0x00RRGGBB
			// form.
			pixels.rgb.assign(data, data + size_t(width) * size_t(height));
			for (auto &pixel : pixels.rgb) {
				pixel &= 0xFFFFFF;
			}
			pixels.read = true;
		} else {
			pixels.why_not = L"BitBlt from the screen's DC failed: " + Hex32(HresultFromLastError());
		}
		// A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
		// first.
		SelectObject(memory, old);
		DeleteObject(bitmap);
	}
	if (memory) {
		DeleteDC(memory);
	}
	ReleaseDC(nullptr, screen_dc);
	return pixels;
}

// The share of pixels, from 0 to 1, whose three channels each lie within the tolerance. Against
// 0xE020E0 a pixel 0xC04FD0 counts, its channels being 32, 47 and 16 away; 0xC051D0 does not, as
// its green is 49 away. Without pixels the answer is 0, which also avoids dividing by zero.
double ShareNear(const Pixels &pixels, unsigned rgb)
{
	if (pixels.rgb.empty()) {
		return 0;
	}
	size_t close_count = 0;
	for (const uint32_t pixel : pixels.rgb) {
		bool close = true;
		for (int shift : {0, 8, 16}) {
			close = close && std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= kChannelTolerance;
		}
		close_count += close;
	}
	return double(close_count) / double(pixels.rgb.size());
}

// Averages each channel on its own, since a mean of the packed numbers would carry from one
// channel into the next. Half black and half white gives 0x7F7F7F, as 127.5 is cut to 127.
unsigned MeanOf(const Pixels &pixels)
{
	if (pixels.rgb.empty()) {
		return 0;
	}
	unsigned long long sums[3] = {};
	for (const uint32_t pixel : pixels.rgb) {
		for (int i = 0; i < 3; ++i) {
			sums[i] += (pixel >> (8 * i)) & 0xFF;
		}
	}
	unsigned mean = 0;
	for (int i = 0; i < 3; ++i) {
		mean |= unsigned(sums[i] / pixels.rgb.size()) << (8 * i);
	}
	return mean;
}

// own_rgb is the colour the look should show. The system look has none and passes 0, so its
// own_share is merely the share of pixels close to black; system_share_of_opaque is the figure
// that speaks for that look.
check::PixelReading Reading(const Pixels &pixels, unsigned own_rgb, double after_ms)
{
	check::PixelReading reading;
	reading.read = pixels.read;
	reading.why_not = pixels.why_not;
	reading.own_share = ShareNear(pixels, own_rgb);
	reading.mean_rgb = MeanOf(pixels);
	reading.after_ms = after_ms;
	return reading;
}

struct EventName {
	DWORD event;
	const wchar_t *name;
};
// The hooks cover whole ranges of events, so others than these arrive too. NameOf shows such an
// event as its number: EVENT_OBJECT_REORDER comes out as 0x8004.
constexpr EventName kEventNames[] = {
    {EVENT_SYSTEM_FOREGROUND, L"EVENT_SYSTEM_FOREGROUND"},
    {EVENT_SYSTEM_MOVESIZESTART, L"EVENT_SYSTEM_MOVESIZESTART"},
    {EVENT_SYSTEM_MOVESIZEEND, L"EVENT_SYSTEM_MOVESIZEEND"},
    {EVENT_SYSTEM_MINIMIZESTART, L"EVENT_SYSTEM_MINIMIZESTART"},
    {EVENT_SYSTEM_MINIMIZEEND, L"EVENT_SYSTEM_MINIMIZEEND"},
    {EVENT_OBJECT_CREATE, L"EVENT_OBJECT_CREATE"},
    {EVENT_OBJECT_DESTROY, L"EVENT_OBJECT_DESTROY"},
    {EVENT_OBJECT_SHOW, L"EVENT_OBJECT_SHOW"},
    {EVENT_OBJECT_HIDE, L"EVENT_OBJECT_HIDE"},
    {EVENT_OBJECT_LOCATIONCHANGE, L"EVENT_OBJECT_LOCATIONCHANGE"},
    {EVENT_OBJECT_NAMECHANGE, L"EVENT_OBJECT_NAMECHANGE"},
    {EVENT_OBJECT_CLOAKED, L"EVENT_OBJECT_CLOAKED"},
    {EVENT_OBJECT_UNCLOAKED, L"EVENT_OBJECT_UNCLOAKED"},
};

std::wstring NameOf(DWORD event)
{
	for (const auto &known : kEventNames) {
		if (known.event == event) {
			return known.name;
		}
	}
	wchar_t text[16];
	swprintf(text, std::size(text), L"0x%04lX", static_cast<unsigned long>(event));
	return text;
}

struct EventRecord {
	DWORD event;
	HWND window;
	// When the hook's callback ran, which can be later than the event itself. The settling wait
	// after each change leaves room for that delay.
	Clock::time_point at;
};

// A change made to our window, what Windows raises for it (and the program
// hooks), and the look the taskbar should take after it (none: no other).
struct Change {
	const wchar_t *action;
	std::vector<DWORD> expected;
	std::optional<unsigned> look_rgb;
	std::function<void(HWND)> make;
};

// Posts and does not send, so the caller is not held up by the box's thread. Returning TRUE goes
// on to the thread's next window.
BOOL CALLBACK CloseWindowOf(HWND window, LPARAM)
{
	PostMessageW(window, WM_CLOSE, 0, 0);
	return TRUE;
}

// Holds what the steps share. The optionals are filled at different moments of Run and emptied in
// a set order. The members are declared so that automatic destruction, which runs backwards, also
// ends the worker, then the Start menu watch and the hooks, before the engine they use.
class CheckRun
{
public:
	explicit CheckRun(HINSTANCE instance) : instance_(instance) {}
	int Run();

private:
	// Whether a step that may take `needed` still ends in the check's time
	// (and nobody took over); a step that would not is skipped and noted.
	bool TimeLeft(const wchar_t *step, DWORD needed)
	{
		// Counts from the construction of the object, so the wait for a running instance to step
		// aside uses up time too. A step that needs 10.5 s may start at 44 s, ending at 54.5 s,
		// but not at 45 s.
		if (Clock::now() + std::chrono::milliseconds(needed) - started_ < kWholeCheck && !interrupted_) {
			return true;
		}
		findings_.notes.push_back(
		    std::wstring(L"Skipped: ") + step +
		    (interrupted_ ? L" (another start of Mistpane took over)." : L" (no time was left)."));
		return false;
	}
	std::wstring AskBounded(std::function<std::wstring()> ask);
	// Takes every message (posted ones too: the worker's word to the hooks)
	// until `done` holds, the time is up or another start takes over.
	bool PumpUntil(
	    DWORD ms, const std::function<bool()> &done = [] { return false; });

	void CheckTaskbars();
	void AskForStart();
	void CheckServices();
	void MeasureCost();
	void MeasureEvents();
	void WriteReport();

	HINSTANCE instance_;
	Clock::time_point started_ = Clock::now();
	check::Findings findings_;
	std::vector<MonitorInfo> monitors_;
	// Runs parallel to findings_.taskbars: the same index means the same taskbar, so add to both
	// or to neither.
	std::vector<HWND> taskbars_;
	std::optional<MessageWindow> window_;
	// Set while messages are pumped, by the window's callbacks or by WM_QUIT, and read on the same
	// thread, so it need not be atomic. Once set it stays set: the remaining waits end early and
	// TimeLeft refuses the steps that follow.
	bool interrupted_ = false;
	Paths paths_;
	std::optional<WindowCaches> caches_;
	std::optional<Engine> engine_;
	std::optional<WindowTracking> hooks_;
	// Whether the Start menu was seen open while the user was asked to open
	// it: the question comes before there is an engine, whose own flag the
	// watch writes from then on.
	std::atomic<bool> start_seen_ = false;
	std::optional<StartMenuWatch> start_menu_;
	std::optional<WorkerThread> worker_;
	win32::StartedProcess window_process_;
	// Null until MeasureEvents has found the window. Setting it also changes the event filter
	// there, from the process to this one window.
	HWND check_window_ = nullptr;
	std::wstring report_path_;
};

// Each round empties the message queue, tests `done`, and only then looks at the time. So `done`
// is tested at least once even with no time to wait, and a condition that holds wins over an
// interruption or a time that has just run out.
bool CheckRun::PumpUntil(DWORD ms, const std::function<bool()> &done)
{
	const auto until = Clock::now() + std::chrono::milliseconds(ms);
	for (;;) {
		MSG message;
		while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
			// A quit message does not end the loop by itself. It is noted as an interruption and
			// the rest of the queue is still handled.
			if (message.message == WM_QUIT) {
				interrupted_ = true;
				continue;
			}
			TranslateMessage(&message);
			DispatchMessageW(&message);
		}
		if (done()) {
			return true;
		}
		const auto now = Clock::now();
		if (interrupted_ || now >= until) {
			return false;
		}
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
		// Waits at most 10 ms at a stretch, because the conditions often depend on another thread
		// that posts no message here. MWMO_INPUTAVAILABLE makes the wait return for messages
		// already in the queue, and not only for new ones.
		MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(std::min<long long>(left, 10)), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
	}
}

// Works in two passes: first the facts about each taskbar, then the looks. When time runs out in
// the second pass, the report still lists the taskbars found. Run calls this before the worker
// exists, which would otherwise put its own looks over the ones being read.
void CheckRun::CheckTaskbars()
{
	std::vector<std::pair<HWND, std::wstring>> found;
	for (const wchar_t *name : {L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd"}) {
		for (const Window bar : WindowFindIterator(name, L"")) {
			found.emplace_back(bar.handle(), name);
		}
	}
	for (const auto &[bar, name] : found) {
		check::Taskbar taskbar;
		taskbar.window_class = name;
		// MONITOR_DEFAULTTONULL gives no monitor for a taskbar that lies outside all of them.
		// Nothing matches then, and the monitor number keeps its initial value.
		const HMONITOR monitor = MonitorFromWindow(bar, MONITOR_DEFAULTTONULL);
		for (size_t i = 0; i < monitors_.size(); ++i) {
			if (monitors_[i].handle == monitor) {
				taskbar.monitor = int(i + 1);
			}
		}
		RECT rect = {};
		GetWindowRect(bar, &rect);
		taskbar.width = rect.right - rect.left;
		taskbar.height = rect.bottom - rect.top;
		// The program's own rule, the one a start goes by.
		taskbar.kind = IsXamlHostedTaskbar(bar) ? L"XAML-hosted" : L"classic";

		taskbar.peek_button = L"none";
		// Each reading starts out with this reason. Reading() later replaces the whole record, so
		// the text stays only where a look was not tried.
		for (check::PixelReading *reading : {&taskbar.looks.first, &taskbar.looks.second, &taskbar.looks.system}) {
			reading->why_not = L"the check ended before this step";
		}
		if (name == std::wstring(L"Shell_TrayWnd")) {
			const Window notify = Window::Find(L"TrayNotifyWnd", L"", Window(bar));
			const Window button = notify ? Window::Find(L"TrayShowDesktopButtonWClass", L"", notify) : NullWindow;
			if (button) {
				RECT button_rect = {};
				GetWindowRect(button, &button_rect);
				// Alpha counts only when LWA_ALPHA is set, and GetLayeredWindowAttributes can fail
				// for a layered window drawn in another way. Such a button is reported as
				// "layered" and not as transparent.
				const bool layered = GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_LAYERED;
				BYTE alpha = 255;
				DWORD flags = 0;
				const bool transparent = layered && GetLayeredWindowAttributes(button, nullptr, &alpha, &flags) &&
				                         (flags & LWA_ALPHA) && alpha == 0;
				taskbar.peek_button = L"TrayShowDesktopButtonWClass, " +
				                      std::to_wstring(button_rect.right - button_rect.left) + L" x " +
				                      std::to_wstring(button_rect.bottom - button_rect.top) +
				                      (IsWindowVisible(button) ? L", visible" : L", hidden") +
				                      (transparent ? L", transparent (layered, alpha 0)"
				                       : layered   ? L", layered"
				                                   : L"");
			} else if (notify) {
				taskbar.peek_button = L"none in TrayNotifyWnd";
			} else {
				taskbar.peek_button = L"none (no TrayNotifyWnd)";
			}
		}
		findings_.taskbars.push_back(taskbar);
		taskbars_.push_back(bar);
	}

	// Each look in turn, read back from the screen until it shows (or not).
	for (size_t i = 0; i < taskbars_.size(); ++i) {
		if (!TimeLeft(L"reading the looks of a taskbar", 3 * (kLookBoundMs + kLookPollMs))) {
			break;
		}
		const HWND bar = taskbars_[i];
		check::LookReadings &looks = findings_.taskbars[i].looks;
		bool system_look_asked = false;
		// Puts one look on, then reads the screen until `shown` accepts it or the bound is
		// reached, and returns the last pixels read with the time taken. The result of the wait is
		// not needed: the caller judges by the pixels.
		const auto apply_and_read = [&](swca::ACCENT accent, COLOR colour,
		                                const std::function<bool(const Pixels &)> &shown) {
			SetWindowBlur(Window(bar), accent, colour, system_look_asked);
			const auto applied = Clock::now();
			Pixels pixels;
			PumpUntil(kLookBoundMs, [&] {
				pixels = ReadScreen(bar);
				// A failed read ends the wait at once, so its reason reaches the report without
				// using up the whole second.
				if (!pixels.read || shown(pixels)) {
					return true;
				}
				Sleep(kLookPollMs);
				return false;
			});
			return std::make_pair(pixels, MsSince(applied));
		};
		const auto opaque = [&](unsigned rgb) {
			const auto [pixels, after] = apply_and_read(swca::ACCENT::Opaque, Opaque(rgb), [rgb](const Pixels &p) {
				return ShareNear(p, rgb) >= check::kSeenShare;
			});
			return Reading(pixels, rgb, after);
		};
		looks.first = opaque(kFirstRgb);
		looks.second = opaque(kSecondRgb);
		// The system look has no known colour to wait for. It counts as shown once neither test
		// colour covers the kSeenShare part of the taskbar, which is why it comes after both of
		// them.
		const auto [pixels, after] = apply_and_read(swca::ACCENT::Normal, 0, [](const Pixels &p) {
			return std::max(ShareNear(p, kFirstRgb), ShareNear(p, kSecondRgb)) < check::kSeenShare;
		});
		looks.system = Reading(pixels, 0, after);
		looks.system_share_of_opaque = std::max(ShareNear(pixels, kFirstRgb), ShareNear(pixels, kSecondRgb));
	}
}

// Finds out whether the program would notice the Start menu: it puts up a question and waits for
// the watch to set start_seen_. The outcome goes to findings_.start, and on an early return for
// lack of time only the bound is filled in.
void CheckRun::AskForStart()
{
	check::StartWatch &start = findings_.start;
	start.bound_ms = kStartBoundMs;
	if (!TimeLeft(L"asking for the Start menu", kStartBoundMs)) {
		return;
	}
	// The service answers at once or never: a Start menu it never reports
	// cannot be seen, and the user is not asked for nothing.
	ComPtr<IAppVisibility> service;
	if (FAILED(CoCreateInstance(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service)))) {
		start.outcome = check::StartWatch::Outcome::NoService;
		return;
	}
	service.Reset();
	// Cleared before the watch is made, because from then on the watch may set it.
	start_seen_.store(false, std::memory_order_relaxed);
	start_menu_.emplace(start_seen_);

	// The question waits for the user on a thread of its own; it goes away
	// when the Start menu is seen, when the time is up, or when the user
	// closes it (then nothing is waited for any more). What the thread
	// shares lives as long as either side.
	struct Question {
		std::atomic<bool> closed = false;
		std::atomic<DWORD> thread = 0;
	};
	const auto question = std::make_shared<Question>();
	try {
		std::thread([question] {
			// Stored before the box opens, so the closing loop below can find the thread's
			// windows. Zero means that the thread has not got this far yet.
			question->thread.store(GetCurrentThreadId());
			MessageBoxW(nullptr, ShownText(IDS_CHECK_OPEN_START).c_str(), ShownText(IDS_APP_NAME).c_str(),
			            MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
			question->closed.store(true);
		}).detach();
	} catch (const std::system_error &) {
		start.outcome = check::StartWatch::Outcome::Skipped;
		return;
	}
	const auto asked = Clock::now();
	// PumpUntil also returns true when the user closes the box, so the flag is read once more to
	// tell the two apart. If both have happened, the Start menu counts as seen.
	const bool seen =
	    PumpUntil(kStartBoundMs, [&] { return start_seen_.load() || question->closed.load(); }) && start_seen_.load();
	const bool declined = !seen && question->closed.load();
	// Taken before the box is closed, so the up to two seconds allowed for that do not count as
	// the user's time.
	const double after = MsSince(asked);
	// Closed even when the check is cut short before its box shows, so no
	// question outlives it.
	for (const auto until = Clock::now() + std::chrono::milliseconds(kQuestionCloseMs);
	     !question->closed.load() && Clock::now() < until;) {
		// Tried again every 10 ms: the thread may not have stored its id, or the box may not exist
		// yet, when the first attempt is made.
		if (const DWORD thread = question->thread.load()) {
			EnumThreadWindows(thread, CloseWindowOf, 0);
		}
		win32::SleepPumping(10);
	}
	// The first case that holds decides. A Start menu seen just before another start took over is
	// still Seen, while a box closed during a takeover is Skipped and not Declined.
	start.outcome = seen           ? check::StartWatch::Outcome::Seen
	                : interrupted_ ? check::StartWatch::Outcome::Skipped
	                : declined     ? check::StartWatch::Outcome::Declined
	                               : check::StartWatch::Outcome::NotSeen;
	start.after_ms = after;
}

// Asks a service on a thread of its own and waits a bounded time for the
// answer: Explorer's services are calls into Explorer, which hang while it
// hangs. A thread that does not come back is left to the end of the process;
// what it shares lives as long as either side.
std::wstring CheckRun::AskBounded(std::function<std::wstring()> ask)
{
	// Empty until the thread has an answer. The lock is taken only to store or read the text and
	// not during the question, so a call that hangs cannot block the main thread here.
	struct Answer {
		std::mutex mutex;
		std::optional<std::wstring> text;
	};
	const auto answer = std::make_shared<Answer>();
	try {
		std::thread([answer, ask = std::move(ask)] {
			const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
			// The interfaces a question opens are released when it returns, ahead of
			// CoUninitialize. COM is closed only if this thread managed to open it.
			std::wstring text = ask();
			if (SUCCEEDED(com)) {
				CoUninitialize();
			}
			std::lock_guard lock(answer->mutex);
			answer->text = std::move(text);
		}).detach();
	} catch (const std::system_error &) {
		return L"not asked: no thread for the question";
	}
	const auto answered = [&] {
		std::lock_guard lock(answer->mutex);
		return answer->text.has_value();
	};
	if (!PumpUntil(kServiceBoundMs, answered)) {
		return L"did not answer within " + std::to_wstring(kServiceBoundMs) + L" ms";
	}
	std::lock_guard lock(answer->mutex);
	return *answer->text;
}

void CheckRun::CheckServices()
{
	if (!TimeLeft(L"asking the Start, search and Timeline services", 2 * kServiceBoundMs)) {
		return;
	}
	// Turns a result into the report's words. `answer` is used only on success; after a failure
	// the code is shown, and the service's value, still at its default, is left out.
	const auto timed = [](Clock::time_point asked, HRESULT result, const std::wstring &answer) {
		return SUCCEEDED(result) ? L"answered: " + answer + L", in " + std::to_wstring(int(MsSince(asked))) + L" ms"
		                         : L"did not answer: " + Hex32(result);
	};
	// The questions capture by value, as their thread can outlive this method when Explorer does
	// not answer. Keep references to locals or to members out of them.
	findings_.services.push_back({L"App visibility (the Start menu)", AskBounded([timed] {
		                              const auto asked = Clock::now();
		                              ComPtr<IAppVisibility> service;
		                              HRESULT result = CoCreateInstance(CLSID_AppVisibility, nullptr,
		                                                                CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service));
		                              BOOL visible = FALSE;
		                              if (SUCCEEDED(result)) {
			                              result = service->IsLauncherVisible(&visible);
		                              }
		                              return timed(asked, result, visible ? L"Start is open" : L"Start is closed");
	                              }),
	                              L"CoCreateInstance(CLSID_AppVisibility), IsLauncherVisible"});
	// The check's visible window if it appeared, otherwise the message window. CheckServices runs
	// after MeasureEvents, and the window is still open then.
	const HWND asked_about = check_window_ ? check_window_ : window_->window().handle();
	findings_.services.push_back(
	    {L"Virtual-desktop manager (search, Timeline, windows on other desktops)", AskBounded([timed, asked_about] {
		     const auto asked = Clock::now();
		     ComPtr<IVirtualDesktopManager> service;
		     HRESULT result =
		         CoCreateInstance(CLSID_VirtualDesktopManager, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service));
		     BOOL on_current = FALSE;
		     if (SUCCEEDED(result)) {
			     result = service->IsWindowOnCurrentVirtualDesktop(asked_about, &on_current);
		     }
		     return timed(asked, result,
		                  on_current ? L"our window is on the current desktop" : L"our window is on another desktop");
	     }),
	     L"CoCreateInstance(CLSID_VirtualDesktopManager), IsWindowOnCurrentVirtualDesktop of the check's window"});
}

// Measures what keeping the looks costs while the worker runs with this computer's own settings.
// It has to come before MeasureEvents, which replaces the looks in memory.
void CheckRun::MeasureCost()
{
	check::Cost &cost = findings_.cost;
	if (!platform_call) {
		cost.why_not = L"this Windows has no SetWindowCompositionAttribute";
		return;
	}
	if (!TimeLeft(L"measuring the cost", kCostMs + kCostSettleMs)) {
		cost.why_not = interrupted_ ? L"another start of Mistpane took over" : L"no time was left";
		return;
	}
	const auto cpu = [] {
		FILETIME created, ended, kernel, user;
		GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
		// Process times come in units of 100 ns, split over two 32-bit halves. Dividing by 10000
		// gives milliseconds: 156250 units are 15.625 ms. The figure covers the whole process, so
		// the small cost of pumping here is part of it.
		const auto ticks = [](const FILETIME &time) {
			return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
		};
		return double(ticks(kernel) + ticks(user)) / 10000.0;
	};
	// The first iterations put the looks on; the cost is that of keeping them.
	PumpUntil(kCostSettleMs);
	const unsigned calls_before = accent_calls.load();
	const double cpu_before = cpu();
	const auto from = Clock::now();
	PumpUntil(kCostMs);
	// The time that really passed and not kCostMs, since the wait can end late or be cut short.
	cost.seconds = MsSince(from) / 1000;
	cost.cpu_ms = cpu() - cpu_before;
	cost.accent_calls = accent_calls.load() - calls_before;
	cost.measured = !interrupted_;
	if (interrupted_) {
		cost.why_not = L"another start of Mistpane took over";
	}
}

// Starts the check's window in a second process, then changes it in rounds. Two time-stamped lists
// supply the results: the events the hooks noted for the window, and the accent records of the
// worker's calls. Each change is matched with what both lists hold from its start on.
void CheckRun::MeasureEvents()
{
	// Written first as the description of a successful run. A return further down replaces it with
	// the reason why nothing was measured, or clears it where TimeLeft has already left a note.
	findings_.steps_note =
	    L"A window of Mistpane's own (another process of it, as the hooks follow every process but their own) was "
	    L"shown, then maximised, restored, moved and renamed " +
	    std::to_wstring(kCycles) + L" times, while the worker ran with the regular look Opaque #" +
	    [] {
		    wchar_t text[8];
		    swprintf(text, 8, L"%06X", kFirstRgb);
		    return std::wstring(text);
	    }() +
	    L" and the maximised look Opaque #" +
	    [] {
		    wchar_t text[8];
		    swprintf(text, 8, L"%06X", kSecondRgb);
		    return std::wstring(text);
	    }() +
	    L" (in memory only; nothing was saved). Events are those of that window only; the look followed when "
	    L"the program put it on the window's taskbar. A restore is timed only after a maximise the look "
	    L"followed.";
	if (!TimeLeft(L"the events of our own window", kWindowBoundMs)) {
		findings_.steps_note.clear();
		return;
	}
	// Every process's events about our window: Windows raises some of them
	// in another process than the window's (the foreground's), and so do
	// the stand-ins under Wine. Only this step has such a hook.
	std::mutex events_mutex;
	std::vector<EventRecord> events;
	DWORD window_pid = 0;
	const auto on_event = [&](DWORD event, const Window &window, LONG object, LONG child, DWORD, DWORD) {
		// Keeps events about a window as a whole and drops those about its parts, such as the
		// caret or the title bar.
		if (object != OBJID_WINDOW || child != CHILDID_SELF || !window) {
			return;
		}
		// The handle is not known while the window is being created, so events are first matched
		// by process. Once check_window_ is set, only that window passes. Events of the process's
		// other windows noted before then are dropped later by arrived_between.
		if (check_window_ ? window.handle() != check_window_ : [&] {
			    DWORD pid = 0;
			    GetWindowThreadProcessId(window, &pid);
			    return pid != window_pid;
		    }()) {
			return;
		}
		std::lock_guard lock(events_mutex);
		events.push_back({event, window.handle(), Clock::now()});
	};

	// Started suspended, so the hooks on its process are there before its
	// window is.
	window_process_ =
	    win32::StartThisProgram(L"--check-window " + std::to_wstring(GetCurrentProcessId()), CREATE_SUSPENDED);
	if (!window_process_) {
		findings_.steps_note =
		    L"Not measured: the window's process could not be started (" + Hex32(HresultFromLastError()) + L").";
		return;
	}
	window_pid = window_process_.id;
	// Declared after the records and the callback they use, so on every return from here the hooks
	// end first and no event reaches a record that is gone.
	const EventHook system_events(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_MINIMIZEEND, on_event, WINEVENT_SKIPOWNPROCESS);
	const EventHook object_events(EVENT_OBJECT_CREATE, EVENT_OBJECT_UNCLOAKED, on_event, WINEVENT_SKIPOWNPROCESS);
	// The check's looks, for the worker to follow (never saved).
	Config::Change([](Settings &settings) {
		// The worker is running already and picks these up in place of the user's looks. The
		// maximised look is also switched on, as the user may have it off and a maximise would
		// then change nothing.
		settings.look(Look::Regular).APPEARANCE = {swca::ACCENT::Opaque, Opaque(kFirstRgb)};
		settings.look(Look::Maximised).APPEARANCE = {swca::ACCENT::Opaque, Opaque(kSecondRgb)};
		settings.look(Look::Maximised).ENABLED = true;
	});
	// Taken before the process is let go, so the events of the window's creation fall after it.
	const auto shown_at = Clock::now();
	ResumeThread(window_process_.thread.get());

	// The test itself stores the window it finds. Comparing the process id passes over a window of
	// the same class that belongs to another check.
	PumpUntil(kWindowBoundMs, [&] {
		for (const Window candidate : WindowFindIterator(kWindowClass, L"")) {
			DWORD pid = 0;
			GetWindowThreadProcessId(candidate, &pid);
			if (pid == window_process_.id && IsWindowVisible(candidate)) {
				check_window_ = candidate.handle();
			}
		}
		return check_window_ != nullptr;
	});
	if (!check_window_) {
		findings_.steps_note = L"Not measured: the window's process showed no window within " +
		                       std::to_wstring(kWindowBoundMs / 1000) + L" s.";
		return;
	}
	// The taskbar of the window's monitor, among those the worker puts its
	// looks on.
	HWND bar = nullptr;
	const HMONITOR monitor = MonitorFromWindow(check_window_, MONITOR_DEFAULTTOPRIMARY);
	{
		std::lock_guard lock(accent_mutex);
		// The last match wins, so this is the window on that monitor that was most recently given
		// an accent. Both lookups fall back to the primary monitor, so they agree about a window
		// that lies off the screen.
		for (const auto &record : accent_records) {
			if (MonitorFromWindow(record.window, MONITOR_DEFAULTTOPRIMARY) == monitor) {
				bar = record.window;
			}
		}
	}
	if (!bar) {
		findings_.steps_note = L"Not measured: the worker put no look on the taskbar of the window's monitor.";
		return;
	}

	std::vector<check::Step> steps;
	// The kinds of event noted from `from` up to but not including `to`, each once, in the order
	// they first arrived.
	const auto arrived_between = [&](Clock::time_point from, Clock::time_point to) {
		std::vector<DWORD> arrived;
		std::lock_guard lock(events_mutex);
		for (const auto &record : events) {
			if (record.window == check_window_ && record.at >= from && record.at < to &&
			    std::find(arrived.begin(), arrived.end(), record.event) == arrived.end()) {
				arrived.push_back(record.event);
			}
		}
		return arrived;
	};
	// Merges the rounds of one action into a single row. The reference points into `steps` and
	// holds only until the next row is added, so finish with it before calling again.
	const auto note = [&](const wchar_t *action, const std::vector<DWORD> &expected,
	                      const std::vector<DWORD> &arrived) -> check::Step & {
		auto it = std::find_if(steps.begin(), steps.end(), [&](const check::Step &s) { return s.action == action; });
		if (it == steps.end()) {
			check::Step step;
			step.action = action;
			steps.push_back(step);
			it = steps.end() - 1;
		}
		for (const DWORD event : arrived) {
			const std::wstring name = NameOf(event);
			if (std::find(it->arrived.begin(), it->arrived.end(), name) == it->arrived.end()) {
				it->arrived.push_back(name);
			}
		}
		// Adds what did not arrive in this round; the removal below then takes out whatever has
		// arrived in some round. An event missed in round 1 but seen in round 2 is therefore not
		// listed, nor is one seen in round 1 and missed in round 3.
		for (const DWORD event : expected) {
			const std::wstring name = NameOf(event);
			if (std::find(arrived.begin(), arrived.end(), event) == arrived.end() &&
			    std::find(it->missing.begin(), it->missing.end(), name) == it->missing.end()) {
				it->missing.push_back(name);
			}
		}
		// Arrived in a later round after all: not missing.
		std::erase_if(it->missing, [&](const std::wstring &name) {
			return std::find(it->arrived.begin(), it->arrived.end(), name) != it->arrived.end();
		});
		return *it;
	};

	// Shown: the events of its start.
	PumpUntil(kEventsSettleMs);
	check::Step &shown =
	    note(L"shown and brought to the front", {EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, EVENT_SYSTEM_FOREGROUND},
	         arrived_between(shown_at, Clock::now()));
	shown.expected_look = false;

	// The colour last handed to this taskbar before the given moment, found by walking back from
	// the newest record. Empty when there is none.
	const auto last_look_before = [&](Clock::time_point at) -> std::optional<uint32_t> {
		std::lock_guard lock(accent_mutex);
		for (auto it = accent_records.rbegin(); it != accent_records.rend(); ++it) {
			if (it->window == bar && it->at < at) {
				return it->abgr;
			}
		}
		return std::nullopt;
	};
	// When the taskbar was first given this colour at or after the change. The accent must be
	// Opaque too, so the same colour used with another accent does not count.
	const auto first_look_after = [&](Clock::time_point at, uint32_t abgr) -> std::optional<Clock::time_point> {
		std::lock_guard lock(accent_mutex);
		for (const auto &record : accent_records) {
			if (record.window == bar && record.at >= at && record.abgr == abgr &&
			    record.accent == swca::ACCENT::Opaque) {
				return record.at;
			}
		}
		return std::nullopt;
	};

	// The move turns this round each time: 40 right and 20 down, then back, then out again. It is
	// captured by reference and has to outlive `changes`.
	int step_x = 40;
	// The order matters: the restore needs the maximise before it, and the move and the renaming
	// act on a window that is no longer maximised. The calls are the asynchronous or time-limited
	// kinds, so a hung window process cannot hold up the check.
	const std::vector<Change> changes = {
	    {L"maximised", {EVENT_OBJECT_LOCATIONCHANGE}, kSecondRgb, [](HWND w) { ShowWindowAsync(w, SW_MAXIMIZE); }},
	    {L"restored", {EVENT_OBJECT_LOCATIONCHANGE}, kFirstRgb, [](HWND w) { ShowWindowAsync(w, SW_RESTORE); }},
	    {L"moved",
	     {EVENT_OBJECT_LOCATIONCHANGE},
	     std::nullopt,
	     [&step_x](HWND w) {
		     RECT rect = {};
		     GetWindowRect(w, &rect);
		     SetWindowPos(w, nullptr, rect.left + step_x, rect.top + step_x / 2, 0, 0,
		                  SWP_ASYNCWINDOWPOS | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
		     step_x = -step_x;
	     }},
	    {L"renamed",
	     {EVENT_OBJECT_NAMECHANGE},
	     std::nullopt,
	     [](HWND w) {
		     static bool renamed = false;
		     renamed = !renamed;
		     DWORD_PTR ignored = 0;
		     // The text has to be copied into the other process, which Windows does for a sent
		     // WM_SETTEXT but not for a posted one. Hence a send with a time limit.
		     SendMessageTimeoutW(w, WM_SETTEXT, 0, LPARAM(renamed ? kWindowTitleRenamed : kWindowTitle),
		                         SMTO_ABORTIFHUNG, win32::kSendTimeoutMs, &ignored);
	     }},
	};
	for (int cycle = 0; cycle < kCycles; ++cycle) {
		bool maximise_followed = false;
		for (const Change &change : changes) {
			if (!TimeLeft(L"a change of our own window", kFollowBoundMs + kEventsSettleMs)) {
				// Ends the outer loop as well: the break leaves only this round, and the counter,
				// now at its limit, prevents another.
				cycle = kCycles;
				break;
			}
			const auto at = Clock::now();
			// Read before the change is made, so it is the look that the change starts from.
			const std::optional<uint32_t> before = last_look_before(at);
			change.make(check_window_);
			std::optional<Clock::time_point> followed;
			if (change.look_rgb) {
				const uint32_t abgr = AbgrOf(*change.look_rgb);
				// The test also stores the moment it finds, and `followed` stays empty if the look
				// did not come within the bound.
				PumpUntil(kFollowBoundMs, [&] { return (followed = first_look_after(at, abgr)).has_value(); });
			}
			// Waited for even when the look followed at once, because events of the same change
			// may still be on their way.
			PumpUntil(kEventsSettleMs);
			check::Step &step = note(change.action, change.expected, arrived_between(at, Clock::now()));
			step.bound_ms = kFollowBoundMs;
			step.expected_look = change.look_rgb.has_value();
			if (!change.look_rgb) {
				continue;
			}
			// Timed only from the other look: a restore after a maximise the
			// look never followed would time nothing.
			const bool maximise = *change.look_rgb == kSecondRgb;
			// Nothing is timed when the taskbar already had the colour, since there would be no
			// change to see: a maximise with 0xFF40C020 already in place is left out. A maximise
			// left out here leaves maximise_followed false, so the restore of that cycle is not
			// timed either.
			if ((!maximise && !maximise_followed) || (before && *before == AbgrOf(*change.look_rgb))) {
				continue;
			}
			if (followed) {
				step.followed_ms.push_back(MsSince(at, *followed));
			} else {
				++step.not_followed;
			}
			if (maximise) {
				maximise_followed = followed.has_value();
			}
		}
	}
	findings_.steps = std::move(steps);
}

// Turns the findings into UTF-8, saves them in the log folder under a name made from the local
// time, and opens the file. report_path_ is cleared when saving fails, so afterwards it names only
// a file that was written.
void CheckRun::WriteReport()
{
	const std::wstring text = check::ComposeReport(findings_);
	// The first call only measures. The text's length is passed explicitly, so no terminator is
	// counted or written to the file.
	const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
	std::string bytes(size_t(std::max(size, 0)), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);

	SYSTEMTIME now;
	GetLocalTime(&now);
	wchar_t name[64];
	swprintf(name, std::size(name), L"\\check-%04u-%02u-%02u-%02u%02u%02u.md", now.wYear, now.wMonth, now.wDay,
	         now.wHour, now.wMinute, now.wSecond);
	const std::wstring folder = LogFolder();
	// A folder that is already there is the normal case. Any other failure is only logged here;
	// creating the file then fails as well and reports the error.
	if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to create the folder of the check's report.");
	}
	report_path_ = folder + name;
	bool saved = false;
	{
		// Opened without sharing, so it has to be closed before another program can read it. The
		// braces around it see to that ahead of ShellExecuteExW.
		FileHandle file(CreateFileW(report_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
		                            FILE_ATTRIBUTE_NORMAL, nullptr));
		const HRESULT written = file ? WriteAll(file.get(), bytes) : HresultFromLastError();
		saved = SUCCEEDED(written);
		if (!saved) {
			ErrorHandle(written, ErrorLevel::Error, ReportText(IDS_CHECK_REPORT_NOT_WRITTEN, {report_path_}));
		}
	}
	if (!saved) {
		report_path_.clear();
		return;
	}
	Log::OutputMessage(L"The check's report is " + report_path_ + L".");
	// Whatever opens Markdown here, or else the plain-text editor; not
	// waited for.
	SHELLEXECUTEINFOW info = {};
	info.cbSize = sizeof(info);
	// Keeps Windows from showing its own message when nothing opens Markdown, as the plain-text
	// class is tried next. The second attempt replaces this flag.
	info.fMask = SEE_MASK_FLAG_NO_UI;
	info.lpVerb = L"open";
	info.lpFile = report_path_.c_str();
	info.nShow = SW_SHOWNORMAL;
	if (!ShellExecuteExW(&info)) {
		info.fMask = SEE_MASK_CLASSNAME;
		info.lpClass = L"txtfile";
		if (!ShellExecuteExW(&info)) {
			LastErrorHandle(ErrorLevel::Error, ReportText(IDS_CHECK_REPORT_NOT_OPENED, {report_path_}));
		}
	}
}

// Sets up what the steps need, runs them, and puts the taskbars back before the report is written.
// The setup order matters: the crash guard and the counting call are in place before the first
// look is put on, and the worker starts last.
int CheckRun::Run()
{
	caches_.emplace();
	win32::HardenProcess();
	ErrorHandle(RoInitialize(RO_INIT_MULTITHREADED), ErrorLevel::Fatal, ReportText(IDS_ERR_WINDOWS_RUNTIME));
	const TakeOverResult handover = TakeOver(kHandOverForCheck);
	if (!handover.ours) {
		// A newer start came first: it runs, and nothing is checked.
		return 0;
	}
	Log::OutputMessage(handover.replaced ? L"Checking this computer; the running instance stepped aside."
	                                     : L"Checking this computer.");
	CrashGuard::Install(RestoreTaskbarsAtTheEnd);

	// The settings as they are, read only: nothing here saves them.
	paths_ = GetPaths();
	ConfigFile(paths_.config_file).Read();
	BlacklistFile(paths_.exclude_file).Read();

	// Found by a start during the check, which then takes over from us.
	window_.emplace(L"TrayWindow", L"Mistpane", instance_, MAKEINTRESOURCEW(101));
	// This callback and the one for WM_CLOSE only set the flag. The step in progress then ends at
	// its next test, and Run still restores the taskbars and writes its report.
	window_->RegisterCallback(RegisterWindowMessageW(L"NewMSPInstance"), [this](WPARAM, LPARAM) {
		interrupted_ = true;
		return LRESULT(0);
	});
	window_->RegisterCallback(WM_CLOSE, [this](WPARAM, LPARAM) {
		interrupted_ = true;
		return LRESULT(0);
	});

	// The original is saved before it is replaced, as CountingCall passes every call on through
	// it. Done while no worker exists, so no other thread of the engine uses the pointer during
	// the swap.
	platform_call = swca::SetWindowCompositionAttribute;
	if (platform_call) {
		swca::SetWindowCompositionAttribute = CountingCall;
	}

	SYSTEMTIME now;
	GetLocalTime(&now);
	wchar_t stamp[32];
	swprintf(stamp, std::size(stamp), L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
	         now.wMinute, now.wSecond);
	findings_.checked_at = stamp;
	findings_.version = MISTPANE_VERSION;
	findings_.first_colour = kFirstRgb;
	findings_.second_colour = kSecondRgb;
	findings_.system = SystemFacts(paths_);
	monitors_ = Monitors();
	for (const auto &monitor : monitors_) {
		findings_.monitors.push_back(monitor.line);
	}
	if (!platform_call) {
		findings_.notes.push_back(L"This Windows has no SetWindowCompositionAttribute: no look can be put on.");
	}

	AskForStart();
	CheckTaskbars();

	// The engine as a run makes it, with this computer's settings.
	engine_.emplace();
	// The one engine of the process: nothing else makes one.
	EngineState &engine = *engine_->get();
	RefreshHandles(engine);
	hooks_.emplace(WindowTracking::Needs::Of(Switches::FromSettings(*Config::Current())));
	window_->RegisterCallback(WindowTracking::FollowMessage(), [this](WPARAM needs, LPARAM) {
		// The window is taken down after the hooks at the end of Run, so a message can still find
		// them gone.
		if (hooks_) {
			hooks_->Follow(WindowTracking::Needs::FromBits(needs));
		}
		return LRESULT(0);
	});
	// Set before the worker is made below, so it is in place when the worker starts using the
	// engine.
	engine.hook_owner = window_->window();
	// The question's watch, if any, makes way for the engine's, as in a run.
	start_menu_.emplace(engine.start_visible);
	worker_.emplace(engine);

	MeasureCost();
	MeasureEvents();
	CheckServices();

	win32::GiveUpOnHungThreadsForGood();
	const bool worker_stopped = worker_->Stop(std::chrono::milliseconds(300));
	if (check_window_) {
		PostMessageW(check_window_, WM_CLOSE, 0, 0);
	}
	window_process_ = {};
	// Only a worker that has stopped leaves the engine free to use. Otherwise the taskbars are
	// restored without it, since waiting for the engine's lock could hang this thread too.
	if (worker_stopped) {
		worker_.reset();
		RestoreTaskbars(engine_ ? engine_->get() : nullptr);
	} else {
		findings_.notes.push_back(L"The worker did not stop in time: a call into Explorer did not return.");
		RestoreTaskbarsWithoutEngine();
	}
	// The program again, unless a start during the check runs already; it
	// takes over once this process has ended.
	HRESULT not_started = S_OK;
	// Only an instance that was replaced is started again. If the check replaced none, the
	// report's handover keeps its initial value.
	if (handover.replaced && !interrupted_) {
		if (win32::StartThisProgram(L"")) {
			Log::OutputMessage(L"The check is done; Mistpane starts again.");
			findings_.handover = check::Findings::Handover::StartedAgain;
		} else {
			not_started = HresultFromLastError();
			findings_.handover = check::Findings::Handover::NotStartedAgain;
			findings_.notes.push_back(L"Mistpane could not be started again: " + Hex32(not_started) + L".");
		}
	} else if (handover.replaced) {
		findings_.handover = check::Findings::Handover::NotStartedAgain;
		findings_.notes.push_back(L"Another start of Mistpane took over during the check, and runs instead.");
	}
	// Taken before the report is composed, which holds this figure; writing and opening the file
	// are not part of it.
	findings_.seconds = MsSince(started_) / 1000;
	WriteReport();
	if (FAILED(not_started)) {
		ErrorHandle(not_started, ErrorLevel::Error, ReportText(IDS_CHECK_NOT_RESTARTED));
	}
	if (!worker_stopped) {
		// The worker still waits in its call, holding the engine lock.
		Log::Close();
		// Returning would run the resets below and the destructors, and so take the engine away
		// from a worker that is still inside it. ExitProcess ends the process without them.
		ExitProcess(0);
	}
	// The watch writes into the engine's start_visible flag, so it goes before the engine. The
	// worker has been reset above, which leaves no other thread of ours using the engine by now.
	start_menu_.reset();
	hooks_.reset();
	engine_.reset();
	window_.reset();
	caches_.reset();
	Log::Close();
	return 0;
}

LRESULT CALLBACK CheckWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	// Closing reaches this point through DefWindowProcW, which destroys the window on WM_CLOSE.
	// The quit message then ends the loop in RunCheckWindow.
	if (message == WM_DESTROY) {
		PostQuitMessage(0);
		return 0;
	}
	return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int RunCheck(HINSTANCE instance)
{
	CheckRun run(instance);
	return run.Run();
}

// The second process's part: it shows one ordinary window and leaves the changes to the check. It
// ends when the window is closed, when the check's process ends, or after two minutes, so no
// window is left behind if the check breaks off.
int RunCheckWindow(HINSTANCE instance, DWORD check_process)
{
	// Not there (the check has ended already, or may not be waited on): the
	// window stays its two minutes.
	const ProcessHandle owned_parent(OpenProcess(SYNCHRONIZE, FALSE, check_process));
	const HANDLE parent = owned_parent.get();
	WNDCLASSEXW type = {};
	type.cbSize = sizeof(type);
	type.lpfnWndProc = CheckWindowProcedure;
	type.hInstance = instance;
	type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
	// A system colour can stand in for a brush when given as its index plus one, so there is
	// nothing to create or free.
	type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
	type.lpszClassName = kWindowClass;
	if (!RegisterClassExW(&type)) {
		return 1;
	}
	// The size used if the work area cannot be read. The window takes half of it in each
	// direction, so 1920 x 1040 gives 960 x 520, and maximising it is a clear change of place and
	// size.
	RECT work = {0, 0, 800, 600};
	SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
	const HWND window = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, work.left + 60,
	                                    work.top + 60, (work.right - work.left) / 2, (work.bottom - work.top) / 2,
	                                    nullptr, nullptr, instance, nullptr);
	if (!window) {
		return 1;
	}
	ShowWindow(window, SW_SHOWNORMAL);
	SetForegroundWindow(window);
	const auto until = Clock::now() + 2min;
	for (;;) {
		// Held at zero once the time is up. A negative count turned into a DWORD would be a wait
		// of many days.
		const DWORD left = DWORD(std::max<long long>(
		    0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
		const DWORD woken =
		    MsgWaitForMultipleObjects(parent ? 1 : 0, parent ? &parent : nullptr, FALSE, left, QS_ALLINPUT);
		// The index for messages comes after the handles: WAIT_OBJECT_0 + 1 with the parent to
		// wait on, and WAIT_OBJECT_0 without it. Any other result ends the loop, a failed wait
		// included.
		if (woken != WAIT_OBJECT_0 + (parent ? 1 : 0)) {
			break; // the check ended, or the time is up
		}
		MSG message;
		while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
			if (message.message == WM_QUIT) {
				return 0;
			}
			TranslateMessage(&message);
			DispatchMessageW(&message);
		}
	}
	return 0;
}
