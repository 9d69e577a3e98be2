// The ids and texts of the screensaver's Win32 resources (quorvella.rc). The
// settings dialog shows the same version and its own copyright line (version.h).
// Plain macros: the resource compiler reads this file too.
#pragma once

// The string Windows shows as the screensaver's name.
#define QUORVELLA_IDS_NAME 1
#define QUORVELLA_NAME_TEXT "Quorvella - Zemarot"

// The icon group; 100 is the id screensavers give their icon.
#define QUORVELLA_IDI_ICON 100

#define QUORVELLA_VERSION_NUMBERS 2, 9, 0, 2
#define QUORVELLA_VERSION_TEXT "2.9.0-2"
#define QUORVELLA_COPYRIGHT_TEXT "Copyright © 2026 Quorvella"
// The copyright line the settings dialog shows.
#define QUORVELLA_DIALOG_COPYRIGHT_TEXT "© 2026 Quorvella"
