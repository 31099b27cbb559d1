#pragma once
#include <windows.h>

// The icon `name` of `instance` at a system icon size (`metric`: SM_CXICON or
// SM_CXSMICON), made from the smallest of its images that is at least that
// size, so a size the icon lacks is scaled down, never up. That is what
// comctl32's LoadIconMetric does; this leaves comctl32 out of the start,
// which nothing else needs (under Wine its start-up alone leaves the program
// 1.5 MB of decoded toolbar bitmaps). S_OK, or why not, the icon then null.
// Any thread.
HRESULT LoadIconForMetric(HINSTANCE instance, const wchar_t *name, int metric, HICON *icon);
