// The ids of the string table (strings.rc), shared with the C++ code. Plain
// macros, because the resource compiler reads this file too. Texts with a
// %1, %2... take arguments in that order (uitext.hpp); the log keeps the
// Chinese text of every report, whatever language the user reads.
#ifndef MISTPANE_TEXTIDS_H
#define MISTPANE_TEXTIDS_H

// Captions, the tooltip and the parts every report box shares.
#define IDS_APP_NAME 100
#define IDS_CAPTION_ERROR 101
#define IDS_CAPTION_FATAL 102
#define IDS_PROGRAM_WILL_EXIT 103
#define IDS_TOOLTIP 104

// Boxes the user meets on purpose.
#define IDS_WELCOME 110
#define IDS_SETTINGS_SAVED 111
#define IDS_OPEN_FILE_FAILED 112
#define IDS_OPEN_LINK_FAILED 113
#define IDS_LOG_UNAVAILABLE 114

// Menu item texts the refresh sets.
#define IDS_AUTOSTART_QUERYING 120
#define IDS_AUTOSTART 121
#define IDS_AUTOSTART_DISABLED_BY_USER 122
#define IDS_AUTOSTART_DISABLED_BY_POLICY 123
#define IDS_AUTOSTART_ENABLED_BY_POLICY 124
#define IDS_LOG_OPEN 125
#define IDS_LOG_FAILED 126
#define IDS_LOG_EMPTY 127
#define IDS_TASK_VIEW 128

// Settings files that cannot be used or saved.
#define IDS_FILE_TOO_LARGE 140
#define IDS_FILE_NOT_TEXT 141
#define IDS_FILE_UNREADABLE 142
#define IDS_CONFIG_KEPT_BESIDE 143
#define IDS_BLACKLIST_EMPTY_UNTIL_READ 144
#define IDS_BLACKLIST_KEPT 145
#define IDS_SETTINGS_FOLDER_LOST 146
#define IDS_SETTINGS_FOLDER_IS_FILE 147
#define IDS_SETTINGS_SAVED_ELSEWHERE 148
#define IDS_SETTINGS_NOT_SAVED 149
#define IDS_SETTINGS_KEPT_ELSEWHERE 150
#define IDS_CONFIG_UNUSABLE 151
#define IDS_CONFIG_READ_BESIDE 152
#define IDS_REASON_TOO_LARGE 153
#define IDS_REASON_NOT_TEXT 154

// Reports of failing calls shown in a box.
#define IDS_ERR_APPDATA_FOLDER 160
#define IDS_ERR_COMBINE_APPDATA 161
#define IDS_ERR_COMBINE_CONFIG 162
#define IDS_ERR_COMBINE_EXCLUDE 163
#define IDS_ERR_COMBINE_EXE_CONFIG 164
#define IDS_ERR_CREATE_CONFIG_FOLDER 165
#define IDS_ERR_COPY_STOCK 166
#define IDS_ERR_EXE_LOCATION 167
#define IDS_ERR_OPEN_CLIPBOARD 168
#define IDS_ERR_EMPTY_CLIPBOARD 169
#define IDS_ERR_CLIPBOARD_MEMORY 170
#define IDS_ERR_SET_CLIPBOARD 171
#define IDS_ERR_CLOSE_CLIPBOARD 172
#define IDS_ERR_INSTANCE_MUTEX 173
#define IDS_ERR_PICKER_THREAD 174
#define IDS_ERR_PICKER 175
#define IDS_ERR_STARTUP_CHANGE 176
#define IDS_ERR_WINDOWS_RUNTIME 177
#define IDS_ERR_GET_MESSAGE 178
#define IDS_ERR_WORKER_THREAD 179
#define IDS_ERR_REGISTER_CLASS 180
#define IDS_ERR_CLASS_ATOM 181
#define IDS_ERR_CREATE_WINDOW 182
#define IDS_ERR_LOAD_MENU 183
#define IDS_ERR_KEEP_COPY 184

// The system it runs on.
#define IDS_WINDOWS11_TASKBAR 190
#define IDS_WINDOWS11_AUTOSTART_OFF 191

// The check of this computer.
#define IDS_CHECK_OPEN_START 200
#define IDS_CHECK_REPORT_NOT_WRITTEN 201
#define IDS_CHECK_REPORT_NOT_OPENED 202
#define IDS_CHECK_NOT_RESTARTED 203
#define IDS_CHECK_NOT_STARTED 204

#endif
