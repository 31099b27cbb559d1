/*
 * Opens the clipboard with no owner window and closes it only if that opening succeeded.
 */
#include "platform/clipboardcontext.hpp"

#include "diagnostics/errorreporting.hpp"

ClipboardContext::ClipboardContext() noexcept : open_(OpenClipboard(nullptr) != FALSE) {}

ClipboardContext::~ClipboardContext()
{
	if (open_ && !CloseClipboard()) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_CLOSE_CLIPBOARD));
	}
}
