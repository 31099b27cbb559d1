#include "app/windowtracking.hpp"

#include "config/blacklist.hpp"

WindowTracking::WindowTracking()
    : name_change_hook_(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE,
                        [](DWORD, const Window &window, LONG, LONG, DWORD, DWORD) {
	                        // The title first: a verdict the worker reaches between
	                        // the two steps is then made from the new title, and
	                        // the second step forgets it anyway.
	                        Window::DropTitle(window);
	                        ForgetBlacklisted(window);
                        }),
      destroy_hook_(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY,
                    [](DWORD, const Window &window, LONG, LONG, DWORD, DWORD) {
	                    ForgetBlacklisted(window);
	                    Window::DropAll(window);
                    })
{
}
