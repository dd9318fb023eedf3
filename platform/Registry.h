// The registry as the program's code expects it: two hives, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each an INI
// file of the places table (vx::Places::UserRegistryFile(), MachineRegistryFile()). Keys are paths with '\'
// separators, found case-insensitively and stored with the case they were created with; values keep their type
// (REG_SZ text with its terminating NUL, REG_DWORD, anything else as raw bytes). Results are Win32 error codes.
//
// A hive is writable only where the file system lets this user write its file (and the folder that holds it): asking
// for write access to a key of a read-only hive fails with ERROR_ACCESS_DENIED, and so does every write. Reading
// needs no write access. Every write goes to the file at once; another process's changes are seen by the next call.
// Hand-written INI values without a type tag ("FastComputer=1") read as REG_SZ text.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Creation options and dispositions. Every key is non-volatile here.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below `key` ("Software\Corvane\Lumora"; an empty path opens `key` itself).
// ERROR_FILE_NOT_FOUND when it does not exist, ERROR_ACCESS_DENIED when write rights are asked of a read-only hive.
LONG RegOpenKeyEx(HKEY key, const QString& subKey, DWORD options, REGSAM sam, PHKEY result);
// Opens or creates the key and every missing key above it. `keyClass` and `security` are ignored (pass nullptr).
LONG RegCreateKeyEx(HKEY key, const QString& subKey, DWORD reserved, const void* keyClass, DWORD options, REGSAM sam,
                    LPSECURITY_ATTRIBUTES security, PHKEY result, DWORD* disposition);
// RegCreateKeyEx with every access right.
LONG RegCreateKey(HKEY key, const QString& subKey, PHKEY result);
LONG RegCloseKey(HKEY key);

// Reads a value (an empty name is the key's default value). With `data` null only the type and size are given.
// ERROR_MORE_DATA (with *cbData set to the size needed) when the buffer is too small; ERROR_FILE_NOT_FOUND when the
// value does not exist. REG_SZ data is UTF-16 little-endian with its terminating NUL.
LONG RegQueryValueEx(HKEY key, const QString& valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);
LONG RegSetValueEx(HKEY key, const QString& valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValue(HKEY key, const QString& valueName);

// The index-th direct sub-key, in the order of their names ignoring case. `cchName` (optional) holds on entry the
// room in characters including a terminator, and on return the name's length: ERROR_MORE_DATA when the name does not
// fit. ERROR_NO_MORE_ITEMS past the last one.
LONG RegEnumKeyEx(HKEY key, DWORD index, QString& name, DWORD* cchName = nullptr);
// The index-th value: its name (room as for RegEnumKeyEx), type and data (as for RegQueryValueEx).
LONG RegEnumValue(HKEY key, DWORD index, QString& name, DWORD* cchName, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* cbData);
// Counts and longest names (characters) and data (bytes) of a key; the class, security and time are not kept here
// (their outputs are set to 0). Any output may be null.
LONG RegQueryInfoKey(HKEY key, void* keyClass, DWORD* cchClass, DWORD* reserved, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptor, void* lastWriteTime);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some), with its values.
LONG RegDeleteKey(HKEY key, const QString& subKey);
// Deletes a key with everything below it; with an empty path, everything below `key` but not `key` itself.
LONG RegDeleteTree(HKEY key, const QString& subKey);

namespace vx {

// Typed shortcuts over the calls above.
// A REG_SZ or REG_EXPAND_SZ value as text (up to its first NUL); ERROR_INVALID_DATA for another type.
LONG RegQueryString(HKEY key, const QString& valueName, QString& text);
// A REG_DWORD value; ERROR_INVALID_DATA for another type.
LONG RegQueryDword(HKEY key, const QString& valueName, DWORD& value);
LONG RegSetString(HKEY key, const QString& valueName, const QString& text);
LONG RegSetDword(HKEY key, const QString& valueName, DWORD value);

// Tests: the write that comes `writesFromNow` writes from now (0: the next one) fails once with ERROR_DISK_FULL, as
// a full disk would; -1 cancels it.
void FailRegistryWriteForTest(int writesFromNow);

} // namespace vx
