// Study-state messages: small UTF-16 text files that programs drop into the image root's "(ServerStatus)" folder to
// tell the image-root observer that a study was announced, added, deleted, progressed in reconstruction, was swept,
// changed its PACS state, or that the whole root should be rescanned. One file holds one message; its name is made of
// the type, the computer name and a tick count that is raised under the "StudyStateMutex" until the name is free.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class CStdioFileEx;

enum StudyStateType {
    STUDYSTATE_ANNOUNCE = 0,
    STUDYSTATE_RECON = 1,
    STUDYSTATE_ADD = 2,
    STUDYSTATE_SWEEPER = 3,
    STUDYSTATE_PACS = 4,
    STUDYSTATE_RESCAN = 5,
    STUDYSTATE_DELETE = 6,
    STUDYSTATE_UNKNOWN = 7
};

enum StudyStateSource {
    STUDYSTATE_SOURCE_NONE = 0,
    STUDYSTATE_SOURCE_ACQ = 1,
    STUDYSTATE_SOURCE_RCN = 2,
    STUDYSTATE_SOURCE_NESQ = 3,
    STUDYSTATE_SOURCE_TOLV = 4,
    STUDYSTATE_SOURCE_CD = 5,
    STUDYSTATE_SOURCE_RESCAN = 6,
    STUDYSTATE_SOURCE_ROTATED = 7
};

enum PACSState {
    PACS_NOSTAT = 0,
    PACS_SENT_OK = 1,
    PACS_COMMITTED = 2,
    PACS_SENT_FAILED = 3,
    PACS_COMMIT_FAILED = 4,
    PACS_PARTIAL_FAILED = 5
};

QString GetStudyStateTypeName(int type);
QString GetStudyStateSourceName(int source);
QString GetPACSStateName(int state);
int GetStudyStateTypeFromName(const QString& name);
int GetStudyStateSourceFromName(const QString& name);
int GetPACSStateFromName(const QString& name);

// The study path of a message as stored: the study folder relative to the image root, with '\' separators.
QString MakeStudyStatePath(const QString& studyFolder, const QString& imageRoot);
// A study path read from a message is outside input: TRUE and the folder below `imageRoot` when the path is relative,
// not empty and has no "." or ".." component; FALSE otherwise.
bool ResolveStudyStatePath(const QString& storedPath, const QString& imageRoot, QString& folder);

// How long a temporary message file ("." + "writing_" + the message's name + ".tmp") may stand unchanged before it
// counts as left behind by a writer that ended before publishing it: far beyond any write.
constexpr long long kStaleStudyStateTempSeconds = 10 * 60;
// Removes from `folder` the temporary message files of writers that ended before publishing them: older than
// kStaleStudyStateTempSeconds and not held by a writer that still works on them; of `computer` only, or of every
// computer when it is empty. A link or a pipe of such a name goes itself. Each removal is logged; returns how many.
int RemoveStaleStudyStateTemps(const QString& folder, const QString& computer = QString());

class StudyStateItem {
public:
    StudyStateItem();
    StudyStateItem(const QString& imageRoot, int type, int source);
    virtual ~StudyStateItem();
    StudyStateItem(const StudyStateItem&) = delete;
    StudyStateItem& operator=(const StudyStateItem&) = delete;

    // Builds the file name from the current members, stores it as the file path and returns it.
    virtual QString BuildFilePath();
    // Writes the message file: the header lines, then the body of the type; TRUE when it was written.
    virtual BOOL Write();
    virtual BOOL IsValid() const { return TRUE; }
    // Reads a whole message file (header and body) into the object; TRUE when the file opened.
    BOOL ReadMessage(const QString& path);

    const QString& GetFilePath() const { return m_strFilePath; }
    int GetType() const { return m_nType; }
    int GetSource() const { return m_nSource; }
    const QString& GetComputer() const { return m_strComputer; }
    DWORD GetSequence() const { return m_dwSequence; }
    const QString& GetImageRoot() const { return m_strImageRoot; }

    // Opening, closing and the six header lines; the subclasses' Write and OpenForRead use them.
    BOOL OpenForWrite();
    BOOL OpenFile(const QString& path, UINT flags);
    // Opens a message file for reading (the header and body are read by ReadMessage).
    BOOL OpenForRead(const QString& path);
    BOOL ReadWriteHeader(BOOL write);
    void Close();

protected:
    // The body lines of the type; the base class has none.
    virtual BOOL WriteBody() { return TRUE; }
    virtual void ReadBody() {}
    // What a written message adds to the log (ADD and ANNOUNCE messages).
    virtual void LogWritten() {}

    // Finishes a message written into the temporary file: closes it and moves it to its name; a message whose lines
    // were not all written is dropped instead.
    BOOL FinishWrite(BOOL linesWritten);
    BOOL WriteLine(const QString& text);
    BOOL WriteNumber(int value);
    BOOL ReadLine(QString& text);
    BOOL ReadNumber(int& value);
    BOOL ReadPath(QString& path);

    CStdioFileEx* m_pFile = nullptr;
    int m_nType = STUDYSTATE_UNKNOWN;
    int m_nSource = STUDYSTATE_SOURCE_NONE;
    QString m_strComputer;
    DWORD m_dwSequence = 0;
    QString m_strFilePath;
    QString m_strImageRoot;

private:
    void ReleaseTempLock();

    QString m_strTempPath;  // where the message is written before it takes its name
    int m_nTempLock = -1;   // the temporary file, held locked (flock) while the message is written
    bool m_bNameTaken = false;  // the last publish found its name taken by another writer
};

class AnnounceItem : public StudyStateItem {
public:
    AnnounceItem() = default;
    AnnounceItem(const QString& imageRoot, int source, int dataType, const QString& patientName,
                 const QString& patientText2, const QString& birthDate, const QString& patientId,
                 const QString& studyPath, const QString& sex, const QString& ethnicGroup);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }

protected:
    BOOL WriteBody() override;
    void ReadBody() override;
    void LogWritten() override;

public:

    int m_nItemSource = 0;
    int m_nDataType = 0;
    QString m_strPatientName;
    QString m_strPatientText2;
    QString m_strBirthDate;
    QString m_strPatientID;
    QString m_strStudyPath;
    QString m_strSex;
    QString m_strEthnicGroup;
};

class ReconItem : public StudyStateItem {
public:
    ReconItem() = default;
    ReconItem(const QString& imageRoot, const QString& studyPath, int progress);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }

protected:
    BOOL WriteBody() override;
    void ReadBody() override;

public:

    QString m_strStudyPath;
    int m_nProgress = 0;
};

class AddItem : public StudyStateItem {
public:
    AddItem() = default;
    AddItem(int source, const QString& studyPath, const QString& imageRoot);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }

protected:
    BOOL WriteBody() override;
    void ReadBody() override;
    void LogWritten() override;

public:

    int m_nItemSource = 0;
    QString m_strStudyPath;
};

class SweeperItem : public StudyStateItem {
public:
    SweeperItem() = default;
    SweeperItem(const QString& imageRoot, const QString& studyPath, int value1, int value2, int value3);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }

protected:
    BOOL WriteBody() override;
    void ReadBody() override;

public:

    QString m_strStudyPath;
    int m_nValues[3] = {0, 0, 0};
};

class PACSItem : public StudyStateItem {
public:
    PACSItem() = default;
    PACSItem(const QString& imageRoot, const QString& studyPath, int pacsState);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }

protected:
    BOOL WriteBody() override;
    void ReadBody() override;

public:

    QString m_strStudyPath;
    int m_nPACSState = PACS_NOSTAT;
};

class RescanItem : public StudyStateItem {
public:
    RescanItem() = default;
    explicit RescanItem(const QString& imageRoot);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }
};

class DeleteItem : public StudyStateItem {
public:
    DeleteItem() = default;
    DeleteItem(const QString& studyPath, const QString& imageRoot);
    BOOL OpenForRead(const QString& path) { return ReadMessage(path); }

protected:
    BOOL WriteBody() override;
    void ReadBody() override;

public:

    QString m_strStudyPath;
};
