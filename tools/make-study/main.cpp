// make-study: writes a synthetic study in the maker's format (by default the head phantom, 320 x 320 x 180 voxels of
// 0.5 mm, JPEG lossless) below an image root and prints the study folder. See MakeStudyUsage for the options.
#include "database/store/StudyListSnapshot.h"
#include "tools/studygen/StudyWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace {

// Adds the written study (and its patient when new) to the image root's study list snapshot, so that the viewer lists
// it without a database build. False with the reason when the snapshot cannot be written.
bool ListStudy(const vx::studygen::StudySpec& spec, const QString& root, const QString& studyFolder,
               const vx::studygen::WrittenStudy& written, QString* error)
{
    const QString imageRoot = QDir(root).absolutePath();
    const QString folder = QFileInfo(studyFolder).absoluteFilePath();
    CStudyListSnapshot snapshot(imageRoot);
    QDir().mkpath(QFileInfo(snapshot.GetPath()).absolutePath());
    CPatientListArray patients;
    CStudyListArray studies;
    snapshot.Load(&patients, &studies);
    snapshot.Close();
    const QString name = spec.familyName + u'^' + spec.givenName;
    const QString birth = spec.birthDate.isValid() ? spec.birthDate.toString(QStringLiteral("yyyyMMdd")) : QString();
    const QString key = MakePatientKey(spec.patientId, birth, name);
    bool known = false;
    for (const CPatientListItem& p : patients)
        known = known || p.m_szKey == key;
    if (!known) {
        CPatientListItem p;
        p.m_szCharacterSet = spec.characterSet;
        p.m_szPatientName = name;
        p.m_szPatientID = spec.patientId;
        p.m_szBirthDate = birth;
        p.m_szSex = spec.sex;
        p.m_szKey = key;
        patients.push_back(p);
    }
    CStudyListItem s;
    s.m_szPatientKey = key;
    s.m_szFileType = QStringLiteral("CT");
    s.m_szStudyDate = spec.acquisition.date().toString(QStringLiteral("yyyyMMdd"));
    s.m_szStudyTime = spec.acquisition.time().toString(QStringLiteral("hh:mm:ss"));
    s.m_dVoxelSize = spec.phantom.voxelSizeMm;
    s.m_dFOV = spec.phantom.columns * spec.phantom.voxelSizeMm;
    s.m_szFolder = folder;
    s.m_nDataType = 1;
    s.m_nState = 0;
    studies.push_back(s);
    // The study's 2D images are listed by their files: the reconstructed panoramic image, the raw CT frames and the
    // raw panoramic frames, each with its data type and file type.
    const struct {
        QString file;
        int dataType;
        const char* fileType;
        double pixelSize;
    } twoD[] = {{written.panoramicFile, 3, "DX", spec.phantom.voxelSizeMm},
                {written.rawFramesFile, 0, "RAW_CT", spec.phantom.voxelSizeMm},
                {written.rawPanoramicFile, 2, "OT", 0.127}};
    for (const auto& entry : twoD) {
        if (entry.file.isEmpty())
            continue;
        CStudyListItem item = s;
        item.m_szFolder = QFileInfo(entry.file).absoluteFilePath();
        item.m_nDataType = entry.dataType;
        item.m_szFileType = QString::fromLatin1(entry.fileType);
        item.m_dVoxelSize = entry.pixelSize;
        studies.push_back(item);
    }
    if (snapshot.Save(patients, studies) != 0) {
        *error = QStringLiteral("the study list snapshot ") + snapshot.GetPath() + QStringLiteral(" cannot be written");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(vx::studygen::MakeStudyUsage().toUtf8().constData(), stdout);
        return 0;
    }
    // Announces the finished study to the image root's database master, as the acquisition computer does.
    const bool addMessage = arguments.removeAll(QStringLiteral("--add-message")) > 0;
    vx::studygen::StudySpec spec;
    QString imageRoot;
    QString error;
    if (!vx::studygen::ParseMakeStudyArguments(arguments, &spec, &imageRoot, &error)) {
        std::fprintf(stderr, "make-study: %s\n%s", error.toUtf8().constData(),
                     vx::studygen::MakeStudyUsage().toUtf8().constData());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    vx::studygen::WrittenStudy written;
    const QString folder = vx::studygen::WriteStudy(spec, imageRoot, &written);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "make-study: %s\n", written.error.toUtf8().constData());
        return 1;
    }
    if (arguments.contains(QStringLiteral("--list"))) {
        QString listError;
        if (!ListStudy(spec, imageRoot, folder, written, &listError)) {
            std::fprintf(stderr, "make-study: %s\n", listError.toUtf8().constData());
            return 1;
        }
    }
    std::printf("%s\n", folder.toUtf8().constData());
    if (addMessage) {
        if (!vx::studygen::PostAddMessage(spec, written, imageRoot)) {
            std::fprintf(stderr, "make-study: the ADD message could not be written below %s\n",
                         imageRoot.toUtf8().constData());
            return 1;
        }
    }
    if (arguments.contains(QStringLiteral("--timing"))) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("make-study %dx%dx%d: %.1f ms\n", spec.phantom.columns, spec.phantom.rows, spec.phantom.slices, ms);
    }
    return 0;
}
