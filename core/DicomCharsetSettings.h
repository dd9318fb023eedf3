// The per-user DICOM text settings shared by the maker's programs, in the section "DICOM" of the common settings: the
// character repertoire the system writes, and which person-name component groups are offered and in which order they
// are preferred. They are read once per process into a cache at the first use of a getter and never reloaded; the
// setters write the stored values only, so a change takes effect at the next start.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <functional>

class CDicomCharacterRepertoire;

// Value names and the section.
inline constexpr char16_t kDicomSettingsSection[] = u"DICOM";
inline constexpr char16_t kCharacterRepertoireValue[] = u"Character Repertoire";
inline constexpr char16_t kPNSingleByteAvailableValue[] = u"PN Single Byte Available";
inline constexpr char16_t kPNIdeographicAvailableValue[] = u"PN Ideographic Available";
inline constexpr char16_t kPNPhoneticAvailableValue[] = u"PN Phonetic Available";
inline constexpr char16_t kPNSingleBytePriorityValue[] = u"PN Single Byte Priority";
inline constexpr char16_t kPNIdeographicPriorityValue[] = u"PN Ideographic Priority";
inline constexpr char16_t kPNPhoneticPriorityValue[] = u"PN Phonetic Priority";

// The settings as one record. Group indices: 0 single-byte, 1 ideographic, 2 phonetic. A priority is a position in the
// preference order, 0 first.
struct DicomCharsetSettings {
    static constexpr int kMaxRepertoireNameLength = 255;

    QString strRepertoireName = QStringLiteral("ISO_IR 100");
    BOOL bAvailable[3] = {TRUE, FALSE, FALSE};
    int nPriority[3] = {2, 1, 0};
};

// Builds the record from stored texts: `read(valueName, text)` gives TRUE and the text when the value is stored. An
// absent value keeps its default; a number or flag that holds no number reads as 0 (a flag is TRUE when not 0); a
// repertoire name is cut to 255 characters.
DicomCharsetSettings DicomCharsetSettingsFromValues(const std::function<bool(const QString&, QString&)>& read);

// Cached getters (the first use of any loads the cache, once per process, whatever the threads).
QString GetDicomCharacterRepertoireName();
// Null when no repertoire has the configured name.
const CDicomCharacterRepertoire* GetDicomCharacterRepertoire();
BOOL IsPNSingleByteAvailable();
BOOL IsPNIdeographicAvailable();
BOOL IsPNPhoneticAvailable();
int GetPNSingleBytePriority();
int GetPNIdeographicPriority();
int GetPNPhoneticPriority();
// Availability and priority of a group by index; FALSE or 0 for another index.
BOOL IsPNGroupAvailable(int group);
int GetPNGroupPriority(int group);
// The preference order: order[p] is the group whose priority is p. Priorities that are not 0, 1 and 2 once each are
// ordered by value, a tie going to the lower group index, so the order always names each group once.
void GetPNGroupOrder(int order[3]);
// The pure rule behind GetPNGroupOrder.
void MakePNGroupOrder(const int priorities[3], int order[3]);

// Setters: write one stored value; TRUE when written. The cache is not touched. A flag is stored as "1" only when it is
// exactly 1.
BOOL SetDicomCharacterRepertoireName(const QString& name);
BOOL SetPNSingleByteAvailable(BOOL flag);
BOOL SetPNIdeographicAvailable(BOOL flag);
BOOL SetPNPhoneticAvailable(BOOL flag);
BOOL SetPNSingleBytePriority(int priority);
BOOL SetPNIdeographicPriority(int priority);
BOOL SetPNPhoneticPriority(int priority);

// Uncached: the stored settings now, with the defaults for absent values.
DicomCharsetSettings ReadDicomCharsetSettingsUncached();

// The two repertoires the Setup dialog offers.
QString GetLatin1RepertoireName();
QString GetUTF8RepertoireName();

// Diagnostics: how often the cache was filled from the stored values (once per process, or once after each reset).
int GetDicomCharsetSettingsLoadCount();
// Test isolation only (no other thread may use the settings meanwhile): empty the cache so that the next getter loads
// again, or fill it as if the stored values had been read.
void ResetDicomCharsetSettingsCache();
void SetDicomCharsetSettingsForTest(const DicomCharsetSettings& settings);
