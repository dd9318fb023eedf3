// Image roots for the database master's tests: small generated studies, study-state messages written as another
// computer would write them, and a look at the server-status folder.
#pragma once

#include "core/StudyStateItem.h"
#include "database/store/StudyListSnapshot.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

namespace vx::test {

inline QString ServerStatus() { return SandboxImageRoot() + QStringLiteral("/(ServerStatus)"); }

// A study of a few 16 x 16 slices for patient `id`, acquired on `day`; a multi-frame study is one raw file in the
// day folder.
inline vx::studygen::StudySpec TinyStudy(const QString& id, const QDate& day = QDate(2024, 1, 15),
                                        bool multiFrame = false)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = 16;
    spec.phantom.rows = 16;
    spec.phantom.slices = 4;
    spec.phantom.kind = vx::studygen::PhantomKind::Constant;
    spec.phantom.value = 100;
    spec.phantom.threads = 1;
    spec.patientId = id;
    spec.familyName = QStringLiteral("Fam") + id;
    spec.acquisition = QDateTime(day, QTime(10, 30, 0));
    spec.multiFrame = multiFrame;
    return spec;
}

// The study (folder, or raw file) written below the sandbox's root, and its path as messages carry it.
struct TinyWritten {
    QString folder;
    QString path;
};

inline TinyWritten WriteTinyStudy(const QString& id, const QDate& day = QDate(2024, 1, 15), bool multiFrame = false)
{
    vx::studygen::WrittenStudy written;
    TinyWritten t;
    t.folder = WriteGeneratedStudy(TinyStudy(id, day, multiFrame), &written);
    if (multiFrame)
        t.folder = written.sliceFiles.value(0);
    t.path = MakeStudyStatePath(t.folder, SandboxImageRoot());
    return t;
}

// A message as `computer` writes it (the file name and the header carry that name).
template <class Item>
class From : public Item {
public:
    template <class... A>
    explicit From(const QString& computer, A&&... args) : Item(std::forward<A>(args)...)
    {
        this->m_strComputer = computer;
    }
};

// Writes the message and returns its file name.
template <class Item, class... A>
QString Post(const QString& computer, A&&... args)
{
    From<Item> item(computer, std::forward<A>(args)...);
    EXPECT_TRUE(item.Write());
    return QFileInfo(item.GetFilePath()).fileName();
}

inline QStringList MessageFiles()
{
    return QDir(ServerStatus()).entryList({QStringLiteral("ss_*.txt")}, QDir::Files, QDir::Name);
}

// The study paths of the delete messages in the server-status folder.
inline QStringList DeleteMessagePaths()
{
    QStringList paths;
    for (const QString& name : MessageFiles()) {
        DeleteItem item;
        if (item.OpenForRead(ServerStatus() + u'/' + name) && item.GetType() == STUDYSTATE_DELETE)
            paths << item.m_strStudyPath;
    }
    return paths;
}

inline void RemoveMessageFiles()
{
    for (const QString& name : MessageFiles())
        QFile::remove(ServerStatus() + u'/' + name);
}

struct SnapshotLists {
    int result = -1;
    CPatientListArray patients;
    CStudyListArray studies;
    StudyListSnapshotHeader header;
    const CStudyListItem* Study(const QString& folder) const
    {
        for (const CStudyListItem& s : studies)
            if (s.m_szFolder == folder)
                return &s;
        return nullptr;
    }
};

inline SnapshotLists ReadSnapshot()
{
    SnapshotLists s;
    CStudyListSnapshot snapshot(SandboxImageRoot());
    s.result = snapshot.Load(&s.patients, &s.studies);
    s.header = snapshot.GetHeader();
    return s;
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vx::test
