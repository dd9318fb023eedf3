// The read/write access test of the image database (template 5492, Tools > "Check Read/Write Access to Image
// Database"): whether the program can write, read and modify files in a study folder, and the free disk space there.
// The test runs while the dialog initialises, before it is shown. It works only on probe files of its own, made
// under fresh names in the folder and removed afterwards, so a study's files are never touched.
#pragma once

#include "platform/ui/Dialog.h"

#include <QString>

#include <cstdint>

enum class AccessTestResult { Passed, Failed, NotTested };

struct ReadWriteAccessTest {
    AccessTestResult write = AccessTestResult::Failed;
    AccessTestResult read = AccessTestResult::NotTested;
    AccessTestResult modify = AccessTestResult::Failed;
    std::int32_t freeMegabytes = -1;   // free space available to the user in whole MB; -1 when it cannot be read
};

// Runs the four checks in `folder`.
ReadWriteAccessTest RunReadWriteAccessTest(const QString& folder);
// "Passed" (5974), "Failed" (5975) or "Not Tested" (5976).
QString AccessTestResultText(AccessTestResult result);

class CCheckReadWriteAccessDialog : public CDialog {
public:
    explicit CCheckReadWriteAccessDialog(QWidget* parent = nullptr);

    static constexpr int kMaxProbePath = 259;
    QString m_szProbePath;   // input: the study folder to test

    const ReadWriteAccessTest& GetResult() const { return m_Result; }

protected:
    BOOL OnInitDialog() override;

private:
    ReadWriteAccessTest m_Result;
};
