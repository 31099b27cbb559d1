#pragma once
// How a test drives the app-visibility stand-in. Every process that created
// the service has one message-only window of this class, titled with the
// process id in decimal. Send it (SendMessageTimeoutW) one of the registered
// messages below; each answers with the number of sinks advised at that time.
//   launcher message: wParam non-zero = the Start menu opened, 0 = closed;
//                     every advised sink gets LauncherVisibilityChange.
//   monitor message:  wParam = monitor handle, lParam = new mode
//                     (MONITOR_APP_VISIBILITY); every sink gets
//                     AppVisibilityOnMonitorChanged.
//   count message:    nothing else happens.
inline constexpr wchar_t kAppVisibilityControlClass[] = L"MistpaneStandIn.AppVisibility";
inline constexpr wchar_t kAppVisibilityLauncherMessage[] = L"MistpaneStandIn.AppVisibility.Launcher";
inline constexpr wchar_t kAppVisibilityMonitorMessage[] = L"MistpaneStandIn.AppVisibility.Monitor";
inline constexpr wchar_t kAppVisibilityCountMessage[] = L"MistpaneStandIn.AppVisibility.Count";

// A property of the control window: the top of the stand-in's own thread's
// stack (NT_TIB StackBase), so that a benchmark can leave the thread's
// memory out of the program's, as it leaves out the stand-ins' images.
inline constexpr wchar_t kAppVisibilityStackProperty[] = L"MistpaneStandIn.AppVisibility.Stack";

// With MISTPANE_PACKAGE_ROOT set, every Advise and Unadvise appends a line to
// this ASCII file in that folder: "Advise N", "Unadvise N" (N the cookie),
// "Unadvise N refused" for a cookie the service does not know.
inline constexpr wchar_t kAppVisibilityRecordFile[] = L"AppVisibility.log";
