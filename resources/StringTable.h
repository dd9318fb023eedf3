// The program's string table and the optional language file that overrides its texts.
//
// Texts are loaded by id from the table compiled into the program (resources/StringTableData.h). A language file
// beside the executable (see DefaultLanguageFilePath) may replace any of them; while one is loaded it is "the
// current resource module" and LoadString prefers its texts. LoadBuiltInString always reads the program's own table.
//
// Language file format (UTF-8 text, one entry a line):
//
//     ; comment lines start with ';' or '#'
//     [Version]
//     ProductVersion=1,9,3,13
//     ProductName=VexaLumora
//     CompanyName=Corvane
//     [Strings]
//     5783=Only one instance of this application can run at a time.
//     5635=The network drive \n\t%s\ncannot be accessed at this time.
//
// Section names and [Version] keys are matched without regard to case; [Version] values are trimmed. In [Strings]
// the id is a decimal number and the text is everything after the first '=', kept exactly (leading and trailing
// blanks included); in it \n stands for a line break and \t for a tab, any other backslash is itself. Lines that
// fit no rule are ignored. Later entries of the same id win.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

namespace vx::res {

// The text of `id` from the current resource module: the language file when it has the id, else the program's own
// table. False (and `text` emptied) when neither has it.
bool LoadString(UINT id, QString& text);
// The same, giving an empty text for a missing id.
QString LoadString(UINT id);
// The text of `id` from the program's own table, never from a language file.
bool LoadBuiltInString(UINT id, QString& text);

// Loads a language file, replacing one loaded before. False when the file cannot be read (then nothing changes).
bool LoadLanguageFile(const QString& path);
// Forgets the language file: every text comes from the program's own table again.
void UnloadLanguageFile();
bool IsLanguageFileLoaded();
// Path of the loaded language file (empty when none).
QString LanguageFilePath();
// A value of the loaded file's [Version] section ("ProductVersion", "ProductName", "CompanyName"...); empty when
// no file is loaded or it has no such key.
QString LanguageFileVersionValue(const QString& key);
// Where the program looks for its language file: "<executable base name>.lang" in the executable's folder.
QString DefaultLanguageFilePath();

} // namespace vx::res
