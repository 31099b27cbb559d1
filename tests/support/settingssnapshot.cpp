/*
 * Prints a settings record on one line for GoogleTest's failure messages, the looks first and the
 * single options after them.
 */
#include "settingssnapshot.hpp"

#include "config/looks.hpp"

void PrintTo(const Settings &s, std::ostream *out)
{
	// The row without a prefix prints as "regular" and has no on/off part. A colour of 255 shows
	// as 0xff, then std::dec restores decimal output.
	for (const LookRow &row : kLookRows) {
		const Config::LOOK_SETTINGS &look = s.look(row.look);
		*out << (row.prefix.empty() ? "regular" : std::string(row.prefix.begin(), row.prefix.end())) << "="
		     << static_cast<int>(look.APPEARANCE.ACCENT) << "/0x" << std::hex << look.APPEARANCE.COLOR << std::dec
		     << (row.prefix.empty() ? ""
		         : look.ENABLED     ? "/on"
		                            : "/off")
		     << " ";
	}
	*out << "peek-regular=" << s.DYNAMIC_REGULAR_ON_PEEK << " peek=" << static_cast<int>(s.PEEK_MODE)
	     << " only-main=" << s.PEEK_ONLY_MAIN << " sleep=" << static_cast<int>(s.SLEEP_TIME) << " no-tray=" << s.NO_TRAY
	     << " verbose=" << s.VERBOSE;
}
