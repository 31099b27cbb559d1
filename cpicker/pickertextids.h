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
#define IDS_PICKER_HUE 108
#define IDS_PICKER_SATURATION 109
#define IDS_PICKER_BRIGHTNESS 110
#define IDS_PICKER_FIELD 111
#define IDS_PICKER_NOT_A_COLOUR 112
#define IDS_PICKER_EYEDROPPER 113
#define IDS_PICKER_ACCENT 114
#define IDS_PICKER_PRESETS 115
#define IDS_PICKER_RECENT 116

#endif
