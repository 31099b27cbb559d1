/*
 * Builds one icon from a group resource in two lookups: the group directory lists the images, and
 * the id in the chosen entry leads to the RT_ICON data. The directory's size is checked before its
 * entries are read. The output handle is cleared first, so it is null on every failure return.
 */
#include "windows/icon.hpp"

#include "diagnostics/errorreporting.hpp"

namespace
{
// An icon group resource: the directory of the icon's images, each one an
// RT_ICON resource of its own.
#pragma pack(push, 2)
struct GroupEntry {
	BYTE width, height, colours, reserved;
	WORD planes, bits;
	DWORD bytes;
	WORD id;
};
struct GroupHeader {
	WORD reserved, type, count;
};
#pragma pack(pop)

// Finds, loads and locks a resource. The pointer refers to the module's own resource data and is
// not freed; when it is null, bytes is 0.
const BYTE *Resource(HINSTANCE instance, const wchar_t *name, const wchar_t *type, DWORD &bytes)
{
	const HRSRC found = FindResourceW(instance, name, type);
	const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
	bytes = loaded ? SizeofResource(instance, found) : 0;
	return loaded ? static_cast<const BYTE *>(LockResource(loaded)) : nullptr;
}

// The directory keeps the width in one byte, so 256 is stored as 0.
int Width(const GroupEntry &entry)
{
	return entry.width ? entry.width : 256;
}
} // namespace

HRESULT LoadIconForMetric(HINSTANCE instance, const wchar_t *name, int metric, HICON *icon)
{
	*icon = nullptr;
	const int size = GetSystemMetrics(metric);
	DWORD bytes = 0;
	const BYTE *group = Resource(instance, name, RT_GROUP_ICON, bytes);
	if (!group) {
		return HresultFromLastError();
	}
	GroupHeader header;
	if (bytes < sizeof(header)) {
		return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
	}
	memcpy(&header, group, sizeof(header));
	// The pack of 2 makes the header 6 bytes and an entry 14, so three images need 6 + 3 * 14 = 48
	// bytes.
	if (header.count == 0 || bytes < sizeof(header) + header.count * sizeof(GroupEntry)) {
		return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
	}
	// The smallest image that is at least `size` wide, else the largest; of
	// two as wide, the one with more colours.
	GroupEntry chosen;
	for (WORD i = 0; i < header.count; ++i) {
		GroupEntry entry;
		memcpy(&entry, group + sizeof(header) + i * sizeof(GroupEntry), sizeof(entry));
		if (i == 0) {
			chosen = entry;
			continue;
		}
		// For size 32 and widths 16, 48 and 256, 48 replaces 16 because it fits, and 256 then
		// loses because 48 is the narrower fit.
		const bool fits = Width(entry) >= size, chosen_fits = Width(chosen) >= size;
		const bool better = fits != chosen_fits ? fits
		                    : Width(entry) != Width(chosen)
		                        ? (fits ? Width(entry) < Width(chosen) : Width(entry) > Width(chosen))
		                        : entry.bits > chosen.bits;
		if (better) {
			chosen = entry;
		}
	}
	// This overwrites bytes with the image's own size, which the icon is created from below.
	const BYTE *image = Resource(instance, MAKEINTRESOURCEW(chosen.id), RT_ICON, bytes);
	if (!image) {
		return HresultFromLastError();
	}
	*icon = CreateIconFromResourceEx(const_cast<BYTE *>(image), bytes, TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
	return *icon ? S_OK : HresultFromLastError();
}
