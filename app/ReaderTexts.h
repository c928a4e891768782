#pragma once
// The reader's own user-visible texts, in one place.

inline constexpr const char *SReaderCaption = "Zerb eBook Reader";
inline constexpr const char *SUntitledFile = "untitled.fmp";
inline constexpr const char *SSettingsFolder = "Zerb eBooks";
inline constexpr const char *SSettingsSection = "Main";

// Message dialog.
inline constexpr const char *SMessageCaption = "Message";
inline constexpr const char *SWarningCaption = "Zerb eBook Reader - Warning";
inline constexpr const char *SErrorCaptionText = "Zerb eBook Reader - Error";
inline constexpr const char *SInformationCaption = "Zerb eBook Reader - Information";
inline constexpr const char *SConfirmationCaption = "Zerb eBook Reader - Confirmation";

// Password dialog and gate.
inline constexpr const char *SEnterPasswordCaption = "Enter Password";
inline constexpr const char *SPasswordExplanation = "Please enter the required password to access this Note/Notebook.";
inline constexpr const char *SPasswordLabel = "Enter the password";
inline constexpr const char *SNotePasswordCaption = "Zerb eBook Reader - Password";

// Settings and bookmarks that could not be written (%1: the writer's reason, naming the file).
inline constexpr const char *SSettingsNotSaved =
    "The settings (the window's place, the options, the open publication) were not saved. %1.";
inline constexpr const char *SBookmarksNotSaved = "The bookmarks were not saved. %1.";
// A settings folder that is not used at all (%1: why, naming the folder).
inline constexpr const char *SSettingsFolderRefused =
    "The settings (the window's place, the options, the open publication, the bookmarks) are neither read nor "
    "saved. %1.";

// Opening publications.
inline constexpr const char *SOpenDialogTitle = "Zerb eBook Reader - Open a file";
inline constexpr const char *SOpenFilter = "Folimark Publication files (*.fmp)|*.fmp|Folimark files (*.fmn)|*.fmn";
inline constexpr const char *SExeFilter = "EXE Files (*.exe)|*.exe";
// The save dialog's second filter: an e-book named without ".exe".
inline constexpr const char *SProgramFilter = "Programs (*)|*";
inline constexpr const char *SEbookWritten = "The e-book was written to \"%1\".";
// After "-build_lexicon": the two word index files and the build's figures.
// After the caption of a linear search made while the word index loads.
inline constexpr const char *SIndexLoadingCaption = " (every note, index loading)";
// In the status bar while the word index is built.
inline constexpr const char *SWordIndexBuilding = "Building the word index: note %1 of %2...";
inline constexpr const char *SWordIndexWriting = "Building the word index: %1 notes read, writing the index files...";
// Before SWordIndexWritten when the build left words out (%1: how many different words).
inline constexpr const char *SWordIndexLeftOut =
    "%1 words were left out: their letters are outside the system code page (%2). Build under another: "
    "LANG=ru_RU.UTF-8 or FMREADER_ANSI_CODEPAGE=1251 for Russian.\n";
// The three files of a build (%1 to %3) and its figures (%4): they are used only together.
inline constexpr const char *SWordIndexWritten =
    "The word index was built and saved in \"%1\", \"%2\" and \"%3\". The three files go together: "
    "copy all of them beside the e-book. %4";
// After SWordIndexWritten when the build replaced files that could not be used (%1: why not).
inline constexpr const char *SWordIndexReplaced =
    "\nThe files that were there could not be used (%1): they are replaced.";
// After the message of word index files that cannot be used: the e-book (%4) that builds them
// again, and the three files (%1 to %3) that build replaces.
inline constexpr const char *SWordIndexBuildAgain =
    "To build the index again, start \"%4\" with -build_lexicon: it replaces \"%1\", \"%2\" and \"%3\".";
inline constexpr const char *SNotAPublication = "The file \"%1\" is not a publication that this reader can open.";
inline constexpr const char *SPublicationDamaged = "The publication \"%1\" is damaged and cannot be opened.";
// Why a damaged publication was refused, after SPublicationDamaged and a blank line.
inline constexpr const char *SPublicationTooDeep = "Its notes are nested more than %1 levels deep.";
inline constexpr const char *SPublicationUnreadable = "The file \"%1\" cannot be read.";
// A note whose body is damaged: its title; the view shows this, a rule and the reason.
inline constexpr const char *SNoteDamaged = "The note \"%1\" is damaged and cannot be shown.";
// A file named on the command line or handed over that is no regular file: the name, the reason.
inline constexpr const char *SFileCannotBeOpened = "The file \"%1\" cannot be opened. %2.";
// A later start whose arguments the running reader cannot take.
inline constexpr const char *SHandOverRefused =
    "The running reader cannot take this request: it has more than %1 arguments or more than %2 bytes.";

// Printing.
inline constexpr const char *SPrintTextPagesOnly =
    "Only text pages can be printed: this note is a picture, a drawing or a note map.";
inline constexpr const char *SPrintNotPrepared =
    "This page cannot be printed: it could not be laid out for the printer.";
inline constexpr const char *SPrintNoRoom =
    "This page cannot be printed: the paper has no room inside its margins of 20 mm. Choose a larger paper size.";

// Links.
inline constexpr const char *SLinkTargetMissing = "Unable to find the item where this Hyperlink links to.";
inline constexpr const char *SNoProgramForLink = "No program on this system opens \"%1\".";
// After a link's target (and a line break) whose file does not exist.
inline constexpr const char *SLinkFileMissing = "The specified file was not found.";

// Publication search.
inline constexpr const char *SSearchItemMissing = "Unable to find this item.";

// Switches.
inline constexpr const char *SwitchNoSplash = "-nosplash";
inline constexpr const char *SwitchCanExe = "-canexe";
inline constexpr const char *SwitchBuildLexicon = "-build_lexicon";
inline constexpr const char *SwitchId = "-id";
inline constexpr const char *SwitchGoto = "-goto";
inline constexpr const char *SwitchSearch = "-search";
inline constexpr const char *SwitchRegister = "-register";
inline constexpr const char *SwitchHelp = "--help";
inline constexpr const char *SwitchHelpWord = "-help";
inline constexpr const char *SwitchHelpShort = "-h";
// Ends the switches: every argument after it is a file name.
inline constexpr const char *SwitchesEnd = "--";

// A start switch the reader does not know (%1: the program, %2: the switch): said on the error
// output, and the reader starts.
inline constexpr const char *SUnknownSwitch = "%1: unknown switch \"%2\" ignored\n";
// "-register" that cannot write the file type's files (%1: the program, %2: why, naming the
// file): said on the error output, nothing is registered, and the reader starts.
inline constexpr const char *SFileTypeNotRegistered = "%1: the file type is not registered: %2\n";
// "-goto TITLE" (or a title handed over) that no note has (%1: the title as given).
inline constexpr const char *SNoteTitleMissing = "This publication has no note with the title \"%1\".";
// "-id N" of a note the publication does not have (%1: what followed "-id").
inline constexpr const char *SNoteIdMissing = "This publication has no text note with the id \"%1\".";

// What "--help" prints (%1: the program's file name).
inline constexpr const char *SStartSwitches =
    "Usage: %1 [-nosplash] [-id N | -goto TITLE | -search WORDS] [-canexe] [-build_lexicon] [-register]\n"
    "          [FILE] [-- FILE]\n"
    "\n"
    "  FILE            the publication to open (.fmp, .fmn); without it, an e-book executable\n"
    "                  opens the publication it carries\n"
    "  -nosplash       no start-up picture\n"
    "  -id N           show the note with id N once the window is up\n"
    "  -goto TITLE     show the note with that title\n"
    "  -search WORDS   search the publication for WORDS and show the first result\n"
    "  -canexe         offer \"Save as an EXE...\" in the note view's context menu\n"
    "  -build_lexicon  build the word index of the publication an e-book executable carries\n"
    "                  and save it beside the executable\n"
    "  -register       register the publication file type for this user (a renamed reader)\n"
    "  --help, -help, -h\n"
    "                  print this and end\n"
    "  --              ends the switches: what follows is a file name, even one that begins\n"
    "                  with a dash\n"
    "\n"
    "Switches are case-sensitive. A switch the reader does not know is named on the error\n"
    "output and passed over; the reader starts. Qt's own options (-style NAME, -style=NAME,\n"
    "-platform NAME, -reverse, ...) go to Qt, with one dash or two.\n"
    "A later start while the reader runs hands its arguments to the running reader and ends.\n";
