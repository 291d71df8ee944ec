// The identifiers of Brantor's resources and commands: the dialog templates and their
// controls, the icons, and the commands of the viewer's and the index's pop-up menus.
// The resource script includes this file as well as the code and the tests, so it holds
// plain defines and nothing else.
#ifndef BRANTOR_RESOURCE_IDS_H
#define BRANTOR_RESOURCE_IDS_H

// A control nothing looks up.
#define IDC_STATIC -1

// Icons. The program's is every window's large icon and the index's their small one;
// the picture document's is the one the file associations show.
#define IDI_PROGRAM 20
#define IDI_INDEX 21
#define IDI_PICTURE 22

// The progress window: its label and its bar.
#define IDD_PROGRESS 10
#define IDC_PROGRESS_LABEL 97
#define IDC_PROGRESS_BAR 98

// The Open dialog's extension: the place where the shell puts its own controls (its
// stc32), the information line and the "Index" button.
#define IDD_OPEN_EXTENSION 13
#define IDC_OPEN_SHELL_AREA 1119
#define IDC_OPEN_INFO 151
#define IDC_OPEN_INDEX 152

// The property sheet's pages.
#define IDD_PAGE_VIEWER 15
#define IDD_PAGE_PROGRAM 16
#define IDD_PAGE_OPTIONS 17
#define IDD_PAGE_INDEX 18

// "Viewer" page: the texts it fills.
#define IDC_VIEWER_OPENED 210
#define IDC_VIEWER_SAVED 211
#define IDC_VIEWER_WINDOWS 212
#define IDC_VIEWER_CPU 213
#define IDC_VIEWER_DISPLAY 214
#define IDC_VIEWER_IMAGE 215
#define IDC_VIEWER_SOURCE 216
#define IDC_VIEWER_VERSION 217

// "Program" page: its two buttons.
#define IDC_PROGRAM_UNINSTALL 202
#define IDC_PROGRAM_WEB 204

// "Options" page: a check box for each of disp.bUseMaxColors, disp.bFixedPalette,
// disp.bDither, disp.bDither15, disp.bRunMaximized, disp.bTitleRes, disp.bAutoSize,
// jpeg.bFastDCT and jpeg.bFastUnsubsample.
#define IDC_OPTION_ALL_COLOURS 220
#define IDC_OPTION_FIXED_PALETTE 221
#define IDC_OPTION_DITHER 222
#define IDC_OPTION_DITHER15 223
#define IDC_OPTION_RUN_MAXIMIZED 224
#define IDC_OPTION_TITLE_RES 225
#define IDC_OPTION_AUTOSIZE 226
#define IDC_OPTION_FAST_DCT 227
#define IDC_OPTION_FAST_UPSAMPLE 228
// view.bAutoRotate: pictures turned upright by their EXIF orientation.
#define IDC_OPTION_AUTO_ROTATE 229
// The background colour transparency is composited over (view.iBackground), as RRGGBB.
#define IDC_OPTION_BACKGROUND 240

// "Index" page: check boxes for idx.bShowDirs, idx.bShowOther, idx.bShowRes and
// idx.bShowSize, edit fields for idx.iIconX, idx.iIconY and idx.iIconSpacing.
#define IDC_INDEX_SHOW_DIRS 230
#define IDC_INDEX_SHOW_OTHER 231
#define IDC_INDEX_SHOW_RES 232
#define IDC_INDEX_SHOW_SIZE 233
#define IDC_INDEX_ICON_X 234
#define IDC_INDEX_ICON_Y 235
#define IDC_INDEX_SPACING 236

// Commands of the viewer's pop-up menu. The first three are the index's too: its
// "Spawn viewer", "Properties" and "Help".
#define IDM_SPAWN 100
#define IDM_PROPERTIES 101
#define IDM_HELP 102
#define IDM_LOAD_NEW 110
#define IDM_SAVE_AS 111
#define IDM_DELETE 112
#define IDM_PRINT 113
#define IDM_SIZE_IMAGE 114
#define IDM_SIZE_WINDOW 115
#define IDM_RESTORE_SIZE 116
#define IDM_CLIPBOARD 117
#define IDM_RESTORE_WINDOW 118
#define IDM_CLOSE_WINDOW 119
#define IDM_WALLPAPER 120
// The index's own: "Recreate".
#define IDM_RECREATE 122

#endif
