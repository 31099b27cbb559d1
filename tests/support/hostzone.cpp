// Every test program, and every program it starts, reads the local time the
// way a Windows machine in the host's time zone does.
//
// Wine takes its time zone from the host's TZ (scripts/test passes it on),
// and it also copies TZ into the Windows environment. Windows has no such
// variable unless a user sets one, and its C runtime reads one, when set, in
// its own form: three letters, an offset and an optional daylight name
// (Microsoft's documentation of _tzset). A host name such as
// "Pacific/Kiritimati" read so gives UTC with made-up daylight names, so
// _wctime64 (the log's stamps) would disagree with GetLocalTime (the dumps'
// names) by up to 14 hours. Without the variable the runtime asks the system,
// as on Windows; a child keeps the zone, since Wine takes it from the
// parent's own environment, not from the block the child is given.
#include <windows.h>

#include <cstdlib>
#include <ctime>

namespace
{

struct SystemZoneOnly {
	SystemZoneOnly()
	{
		if (std::getenv("TZ")) {
			_putenv("TZ=");
			SetEnvironmentVariableW(L"TZ", nullptr);
			_tzset();
		}
	}
} system_zone_only;

} // namespace
