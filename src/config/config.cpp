#include "config/config.hpp"

#include <mutex>

namespace
{
// The snapshot in force, never null. Writers take the edit lock for their
// whole read, edit and publish; the pointer's own lock is held only to copy
// or swap it, so a reader never waits for an edit.
struct Published {
	std::mutex edit_mutex;
	std::mutex mutex;
	std::shared_ptr<const Settings> settings = std::make_shared<const Settings>();

	void Swap(std::shared_ptr<const Settings> next)
	{
		std::lock_guard lock(mutex);
		settings.swap(next);
	}
};

Published &published()
{
	static Published instance;
	return instance;
}
} // namespace

std::shared_ptr<const Settings> Config::Current()
{
	Published &p = published();
	std::lock_guard lock(p.mutex);
	return p.settings;
}

void Config::Publish(const Settings &settings)
{
	Published &p = published();
	std::lock_guard lock(p.edit_mutex);
	p.Swap(std::make_shared<const Settings>(settings));
}

void Config::Change(const std::function<void(Settings &)> &edit)
{
	Published &p = published();
	std::lock_guard lock(p.edit_mutex);
	Settings next = *Current();
	edit(next);
	p.Swap(std::make_shared<const Settings>(next));
}
