#include "config/fluentaccent.hpp"

#include "config/valuetypes.hpp"
#include "platform/win32.hpp"

bool FluentAccentAvailable()
{
	return win32::IsAtLeastBuild(kFluentBuild);
}
