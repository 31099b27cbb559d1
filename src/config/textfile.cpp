#include "config/textfile.hpp"

#include <windows.h>

#include <cwctype>

#include "diagnostics/handles.hpp"

std::optional<std::vector<std::wstring>> ReadTextLines(const std::wstring &path)
{
	FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
	if (!file) {
		return std::nullopt;
	}

	std::vector<std::wstring> lines;
	std::wstring line;
	char buffer[4096];
	for (;;) {
		DWORD read = 0;
		if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) {
			return std::nullopt;
		}
		if (read == 0) {
			break;
		}
		for (DWORD i = 0; i < read; ++i) {
			const auto byte = static_cast<unsigned char>(buffer[i]);
			if (byte == '\n') {
				if (!line.empty() && line.back() == L'\r') {
					line.pop_back();
				}
				lines.push_back(std::move(line));
				line.clear();
			} else {
				line.push_back(static_cast<wchar_t>(byte));
			}
		}
	}
	if (!line.empty()) {
		lines.push_back(std::move(line));
	}
	return lines;
}

std::wstring ToLower(std::wstring text)
{
	for (auto &c : text) {
		c = static_cast<wchar_t>(std::towlower(c));
	}
	return text;
}
