// The program's screen texts as the tests compare them, written once: a
// change of wording is then one edit here, and a test that means the menu
// legend says so by name.
#pragma once

namespace screen_texts {

// The splash screen: the title on row 6 from column 25, the prompt on row
// 15 from column 28.
inline constexpr char SPLASH_TITLE[] = "Ornavel Door, Release 1.0";
inline constexpr char SPLASH_PROMPT[] = "Press any key to continue";
// Shown on the local screen before the splash, whichever side the caller is on.
inline constexpr char DROP_FILE_READ[] = "Reading DOOR Drop File . . . Done";

// The main menu's legend, rows 23 and 24.
inline constexpr char MENU_LEGEND_23[] =
    " (M)enu off       (D)rive   (P)ath   (F)ileName (L)oad    (S)ave    e(X)it";
inline constexpr char MENU_LEGEND_24[] = " (R)efresh Screen (N)ewFile (C)olorPreview";

// The Y/N question: one of the warnings on row 23, the question on row 24.
inline constexpr char LOSE_EDITS_WARNING[] = "Warning! Any editing done will be lost!";
inline constexpr char OVERWRITE_WARNING[] = "Warning! Existing file will be permanently overwritten!";
inline constexpr char CHANGED_ON_DISK_WARNING[] =
    "Warning! File changed on disk since it was loaded or saved!";
inline constexpr char CONTINUE_QUESTION[] = "Continue? (Y/N)";

// The closing messages, each alone on a cleared screen.
inline constexpr char NORMAL_END[] = "Program terminated normally!!  Thank you for using the Ornavel Door.";
inline constexpr char INACTIVITY_END[] = "Program terminated due to 5 minutes of inactivity!!";

}  // namespace screen_texts
