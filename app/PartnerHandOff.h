// What the viewer hands to its partner programs, without windows: the volume in shared memory for the 3D program
// (one object for the study record and one per slice, under a fresh name prefix given to the program), the volume
// file of the converter, the DICOM path of a study and the check of a partner program's file.
#pragma once

#include "app/PluginInterface.h"
#include "platform/SharedMemory.h"

#include <QString>

#include <cstdint>
#include <vector>

// The shared-memory hand-off of one volume. Object prefix + "0000" holds the study record (LumoraStudyRecord, its
// view stays mapped); prefix + "%04d" for n = 1..slices holds slice n - 1 as rows x columns signed 16-bit samples,
// row after row.
class CKiroShare {
public:
    // The name stem of every object of the hand-off.
    static constexpr char16_t kStem[] = u"VexaLumoraForKiro";
    // The header and at most this many slices.
    static constexpr int kMaxSlices = 4999;

    enum class Result { Created, TooManySlices, NoVolume, Failed };
    // Makes the objects under a new prefix and copies the record and the slices; on failure nothing is left.
    Result Create(const LumoraStudyRecord& record, const short* const* slices, int sliceCount, int rows, int columns);
    // Removes every name and unmaps; the table is empty afterwards.
    void Unlink();
    // Forgets the objects without removing their names (they stay for a program that still reads them).
    void Abandon();

    bool IsOpen() const { return !m_objects.empty(); }
    const QString& Prefix() const { return m_prefix; }
    int ObjectCount() const { return static_cast<int>(m_objects.size()); }
    static QString ObjectName(const QString& prefix, int index);
    // The mapped study record while open.
    const LumoraStudyRecord* Header() const { return m_pHeaderView; }

    ~CKiroShare() { Unlink(); }

private:
    std::vector<vx::SharedMemoryObject> m_objects;
    QString m_prefix;
    LumoraStudyRecord* m_pHeaderView = nullptr;
};

// The converter's volume file: columns, rows, slices (int32), voxel size, column spacing, slice thickness (float),
// four UTF-16 texts each with its terminating zero (an empty one written as one blank), then per slice k the float
// k x thickness (thickness first rounded to single precision) and its rows x columns int16 samples. Little-endian.
struct ConverterVolume {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t slices = 0;
    double voxelSize = 0.0;
    double columnSpacing = 0.0;
    double sliceThickness = 0.0;
    QString patientName;     // given name, a blank and family name
    QString examinationDate;
    QString studyText1;      // the study's instance text
    QString studyText2;      // the system's model text
    const short* const* sliceData = nullptr;
};
// Makes a new file "3DMD" + six random characters in `folder` (mode 0600, created exclusively) and writes the volume
// through its descriptor. The path, or an empty text when the file could not be made or written (a partial file is
// removed).
QString WriteConverterVolumeFile(const QString& folder, const ConverterVolume& volume);

// The DICOM path of a study folder for a partner: its "DICOMDIR" when there is one, else its first "*.dcm" file
// (ignoring case, by name); empty when neither exists.
QString PartnerDicomPath(const QString& studyFolder);

// A partner program may be started only from an absolute path to an executable regular file.
bool IsUsablePartnerProgram(const QString& path);
