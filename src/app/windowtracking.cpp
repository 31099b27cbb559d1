#include "app/windowtracking.hpp"

#include "config/blacklist.hpp"

WindowTracking::WindowTracking()
    : name_change_hook_(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE,
                        [](DWORD, const Window &window, LONG, LONG, DWORD, DWORD) {
	                        ForgetBlacklisted(window);
	                        Window::DropTitle(window);
                        }),
      destroy_hook_(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, [](DWORD, const Window &window, LONG, LONG, DWORD, DWORD) {
	      ForgetBlacklisted(window);
	      Window::DropAll(window);
      })
{
}
