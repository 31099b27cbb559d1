// The ids of CPicker.dll's own string table (pickertexts.rc), shared with
// the C++ code. Plain macros, because the resource compiler reads this file
// too.
#ifndef CPICKER_PICKERTEXTIDS_H
#define CPICKER_PICKERTEXTIDS_H

#define IDS_PICKER_TITLE 100
#define IDS_PICKER_RED 101
#define IDS_PICKER_GREEN 102
#define IDS_PICKER_BLUE 103
#define IDS_PICKER_OPACITY 104
#define IDS_PICKER_HEX 105
#define IDS_PICKER_OK 106
#define IDS_PICKER_CANCEL 107

#endif
