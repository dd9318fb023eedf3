// Registry values as REG_SZ text under any root key (numbers as decimal text, flags as "1" and "0"), key tests, copies
// and deletes, and the settings that the maker's programs share: per user, under "Software\<company>\Common\<section>".
#pragma once

#include "platform/Registry.h"
#include "platform/WinTypes.h"

#include <QString>

// 0 when read, 1 when the key does not open for querying or the value cannot be read (also a value longer than 1023
// characters). The text is the value's data up to its first NUL, whatever its type; `text` is untouched on failure.
int ReadRegistryString(const QString& subKey, const QString& valueName, HKEY root, QString& text);
// 0 when read (the text's leading number: blanks, sign, digits; no digits give 0), 1 otherwise (value untouched).
int ReadRegistryInt(HKEY root, const QString& subKey, const QString& valueName, int& value);
int ReadRegistryBool(HKEY root, const QString& subKey, const QString& valueName, BOOL& flag);
// TRUE when written; the key is created when missing.
BOOL WriteRegistryString(const QString& text, HKEY root, const QString& subKey, const QString& valueName);
BOOL WriteRegistryInt(HKEY root, const QString& subKey, const QString& valueName, int value);
// Under HKEY_CURRENT_USER: "1" for a flag that is exactly TRUE (1), else "0".
BOOL WriteRegistryBool(BOOL flag, const QString& subKey, const QString& valueName);

// TRUE when the key opens with all access rights: a key this user may only read counts as absent.
BOOL RegistryKeyExists(HKEY root, const QString& subKey);
// Copies the values and sub-keys of one HKEY_CURRENT_USER key into another that must exist already, then deletes the
// source when asked and the copy ran. TRUE when at least one value was written directly into the destination key.
BOOL CopyRegistryKeyTree(const QString& sourceSubKey, const QString& destinationSubKey, BOOL deleteSource);
// TRUE when the key existed (by RegistryKeyExists), had no sub-keys and was deleted.
BOOL DeleteRegistryKey(HKEY root, const QString& subKey);
// Deletes an HKEY_CURRENT_USER key's direct sub-keys, then the key: a sub-key that has sub-keys of its own stays, and
// with it the key. TRUE when the key itself was deleted.
BOOL DeleteRegistryKeyTree(const QString& subKey);
// Depth-first search from an HKEY_LOCAL_MACHINE key (opened with all rights) for the first key whose value
// `matchName` holds `matchText` (any key when `matchName` is empty) and whose value `wantedName` is not empty.
BOOL FindRegistryKeyWithValue(const QString& startSubKey, const QString& matchName, const QString& matchText,
                              const QString& wantedName, QString& keyPath, QString& wantedText, DWORD& subKeyCount);

// The common settings, under HKEY_CURRENT_USER.
void GetCommonSettingsKeyPath(const QString& section, QString& path);
BOOL ReadCommonSetting(const QString& section, const QString& name, QString& text);
BOOL ReadCommonSettingInt(const QString& section, const QString& name, int& value);
BOOL ReadCommonSettingBool(const QString& section, const QString& name, BOOL& flag);
BOOL WriteCommonSetting(const QString& section, const QString& name, const QString& text);
BOOL WriteCommonSettingInt(const QString& section, const QString& name, int value);
// "1" only for a flag that is exactly TRUE (1).
BOOL WriteCommonSettingBool(const QString& section, const QString& name, BOOL flag);
BOOL CommonSettingsSectionExists(const QString& section);
// With the section present, read the value into the argument (TRUE when read); otherwise write the argument as the
// default (TRUE when written).
BOOL ReadOrCreateCommonSetting(const QString& section, const QString& name, QString& text);
BOOL ReadOrCreateCommonSettingInt(const QString& section, const QString& name, int& value);
BOOL ReadOrCreateCommonSettingBool(const QString& section, const QString& name, BOOL& flag);
