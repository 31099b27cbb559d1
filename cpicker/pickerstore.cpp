// What the dialogs keep between them: the names of the colours and the
// recent colours, in memory and in recent-colors.txt.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "colourmodel.hpp"
#include "cpicker.hpp"
#include "pickerdialog.hpp"

namespace cpicker
{
namespace
{

// Guards everything below. Never held around a window call or a wait.
std::mutex store_mutex;
std::vector<std::pair<const unsigned int *, std::wstring>> names;
std::wstring recent_folder;
unsigned int recent[kRecentCount] = {};
bool recent_read = false;

// A file larger than this is not ours to read: eight lines are 80 bytes.
constexpr DWORD kLargestFile = 4096;

using File = UniqueOwner<HANDLE, CloseHandle, owner::IgnoreFailure>;

std::wstring RecentPath()
{
	return recent_folder.empty() ? std::wstring() : recent_folder + L"\\" + kRecentFileName;
}

// Fills `recent` from the file; lines that are not AARRGGBB are skipped, a
// missing or unreadable file leaves the list empty. Called with the lock held.
void ReadFile()
{
	const std::wstring path = RecentPath();
	if (path.empty()) {
		return; // no file: the list in memory is all there is
	}
	std::fill(std::begin(recent), std::end(recent), 0u);
	const File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
	if (file.get() == INVALID_HANDLE_VALUE) {
		return;
	}
	char bytes[kLargestFile];
	DWORD read = 0;
	if (!::ReadFile(file.get(), bytes, sizeof(bytes), &read, nullptr)) {
		return;
	}
	int count = 0;
	std::wstring line;
	for (DWORD i = 0; i <= read && count < kRecentCount; ++i) {
		const char c = i < read ? bytes[i] : '\n';
		if (c != '\r' && c != '\n') {
			line += static_cast<wchar_t>(static_cast<unsigned char>(c));
			continue;
		}
		unsigned int colour;
		if (line.size() == 8 && ParseHex(line, 0, colour) &&
		    std::find(recent, recent + count, colour) == recent + count && colour != 0) {
			recent[count++] = colour;
		}
		line.clear();
	}
}

// Writes the list through a temporary file that then takes the old one's
// place, so a failed write leaves the previous list. Called with the lock
// held; a failure only costs the list its next start.
void WriteFile()
{
	const std::wstring path = RecentPath();
	if (path.empty()) {
		return;
	}
	std::string text;
	for (const unsigned int colour : recent) {
		if (colour) {
			const HexText hex = FormatHex(colour);
			for (const wchar_t c : hex.text) {
				if (c) {
					text += static_cast<char>(c);
				}
			}
			text += "\r\n";
		}
	}
	const std::wstring temporary = path + L".new";
	{
		const File file(
		    CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
		if (file.get() == INVALID_HANDLE_VALUE) {
			return;
		}
		DWORD written = 0;
		if (!::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
		    written != text.size() || !FlushFileBuffers(file.get())) {
			DeleteFileW(temporary.c_str());
			return;
		}
	}
	if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
		DeleteFileW(temporary.c_str());
	}
}

} // namespace

void ReadRecent(unsigned int (&colours)[kRecentCount])
{
	std::lock_guard lock(store_mutex);
	// The file is read again at each dialog: another process of the user's
	// (a second sign-in, a roaming profile) may have changed it.
	ReadFile();
	recent_read = true;
	std::copy(std::begin(recent), std::end(recent), colours);
}

void AddRecent(unsigned int colour)
{
	if (!colour) {
		return; // 0 marks an empty place in the list
	}
	std::lock_guard lock(store_mutex);
	if (!recent_read) {
		ReadFile();
		recent_read = true;
	}
	unsigned int *const end = std::end(recent);
	unsigned int *found = std::find(std::begin(recent), end, colour);
	if (found == end) {
		found = end - 1;
	}
	std::copy_backward(std::begin(recent), found, found + 1);
	recent[0] = colour;
	WriteFile();
}

std::wstring NameOf(const unsigned int &colour)
{
	std::lock_guard lock(store_mutex);
	for (const auto &[address, name] : names) {
		if (address == &colour) {
			return name;
		}
	}
	return {};
}

} // namespace cpicker

void CPickerNameColour(const unsigned int &colour, const wchar_t *name)
{
	std::lock_guard lock(cpicker::store_mutex);
	auto &names = cpicker::names;
	const auto it = std::find_if(names.begin(), names.end(), [&](const auto &entry) { return entry.first == &colour; });
	std::wstring text = name ? name : L"";
	if (it != names.end()) {
		it->second = std::move(text);
	} else {
		names.emplace_back(&colour, std::move(text));
	}
}

void CPickerKeepRecentIn(const wchar_t *folder)
{
	std::lock_guard lock(cpicker::store_mutex);
	cpicker::recent_folder = folder ? folder : L"";
	cpicker::recent_read = false;
}
