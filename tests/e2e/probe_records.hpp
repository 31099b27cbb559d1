#pragma once
#include <cstdint>

// The calls swca-probe.exe makes, in order, so a test can compare what the
// observer saw with what was really sent.
struct ProbeRecord {
	uintptr_t window;
	int32_t attribute;
	uint32_t size;
	int32_t state;
	int32_t flags;
	uint32_t gradient;
	int32_t animation;
};

inline constexpr ProbeRecord kProbeRecords[] = {
    {0x10010, 19, 16, 2, 2, 0x00000000, 0},
    {0x10020, 19, 16, 3, 2, 0xAA000000, 0},
    {0x10010, 19, 16, 1, 2, 0xFFFF0000, 0},
    {0x10030, 19, 16, 4, 2, 0x01ABCDEF, 7},
    // Another attribute: its record is not an accent policy.
    {0x10040, 20, 4, 0, 0, 0, 0},
    // Too short to hold a policy.
    {0x10050, 19, 8, 3, 2, 0x12345678, 0},
    {0xFFFFFFF0, 19, 16, -1, -2, 0xFFFFFFFF, -3},
};

// Calls made by the second thread of the probe, after the table.
inline constexpr int kProbeThreadCalls = 3;
inline constexpr uintptr_t kProbeThreadWindow = 0x20020;
// Exit code added when an exception the probe handles itself did not reach it.
inline constexpr int kProbeLostException = 1000;
