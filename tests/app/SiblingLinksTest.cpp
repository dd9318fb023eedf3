// The links to the sibling programs: the link record's fixed layout, finding the acquisition program through the
// machine-wide key, starting it with an argument list, and sending the record.
#include "app/AcquisitionLinkRecord.h"
#include "app/SiblingLinks.h"

#include "core/RegistrySettings.h"
#include "platform/Places.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/ScriptedUi.h"

#include "platform/ui/Wnd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The key is looked up under HKEY_LOCAL_MACHINE. Its value AppPath holds the program's folder, not
// the path of the executable.
const QString kAcquireKey = QStringLiteral("Software\\Corvane\\VexaAcquire");

TEST(AcquisitionLinkRecord, FixedLayout)
{
    AcquisitionLinkRecord r;
    EXPECT_EQ(sizeof r, 9832u);
    r.bytes[100] = 0x5A;   // carried unchanged
    r.SetSenderWindow(0x11223344);
    r.SetAcquisitionWindow(0x55667788);
    // Negative numbers have to survive: -2 is 0xFFFFFFFE, stored with the low byte first, so byte
    // 1060 is FE and byte 1063 is FF.
    r.SetMessageType(-2);
    // Sender and acquisition window take four bytes each at the start of the record, low byte
    // first: 0x11223344 becomes 44 33 22 11.
    const BYTE expected[] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.bytes[static_cast<size_t>(i)], expected[i]) << i;
    EXPECT_EQ(r.bytes[1060], 0xFE);
    EXPECT_EQ(r.bytes[1063], 0xFF);
    EXPECT_EQ(r.GetMessageType(), -2);
    EXPECT_EQ(r.GetSenderWindow(), 0x11223344u);
    EXPECT_EQ(r.GetAcquisitionWindow(), 0x55667788u);
    EXPECT_EQ(r.bytes[100], 0x5A);
    r.Clear();
    EXPECT_EQ(r.GetMessageType(), 0);
    EXPECT_EQ(r.bytes[100], 0);
}

TEST(SiblingLinks, KiroLinkEndsAtOnce)
{
    vx::test::ScriptedUi ui;   // asks nothing
    CKiroCommunications link;
    EXPECT_EQ(link.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Count(), 0u);
}

TEST(SiblingLinks, LocateReportsEachMissingStep)
{
    vx::test::AppProfile profile;
    vx::test::ScriptedUi ui;
    // Each failing step shows a message, and this answers them. The test then repairs one step at
    // a time, so the next call gets exactly one step further.
    ui.SetDefault(IDOK);
    CVexaAcquireCommunications link;

    EXPECT_FALSE(link.LocateProgram()) << "no key";
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(5792));
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5793));

    // Writing an unrelated value creates the key, which separates "key there, AppPath missing"
    // from "no key at all".
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("x"), HKEY_LOCAL_MACHINE, kAcquireKey, QStringLiteral("Other")));
    EXPECT_FALSE(link.LocateProgram()) << "no AppPath";
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(5790));
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5793));

    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/Acquire");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteRegistryString(folder, HKEY_LOCAL_MACHINE, kAcquireKey, QStringLiteral("AppPath")));
    EXPECT_FALSE(link.LocateProgram()) << "no executable";
    // The reason is in the text, with the path; the caption only titles the box.
    const QString exe = folder + QStringLiteral("/VexaAcquire.exe");
    EXPECT_EQ(ui.Last().text, vx::Format(vx::res::LoadString(IDS_ACQUISITION_FILE_MISSING), exe));
    EXPECT_TRUE(ui.Last().text.contains(exe));
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5790));
    // The folder is remembered even though the executable was not found in it.
    EXPECT_EQ(link.m_szProgramFolder, folder);

    // A file that is no program: it cannot be started, and the text says so.
    QFile(exe).open(QIODevice::WriteOnly);
    // The file now exists, so locating succeeds and the failure moves on to the start: the file is
    // empty and was given no permission to execute.
    EXPECT_FALSE(link.StartProgram());
    EXPECT_EQ(ui.Last().text, vx::Format(vx::res::LoadString(IDS_ACQUISITION_NOT_STARTED), exe));
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5788));
}

TEST(SiblingLinks, StartsTheProgramWithAnArgumentListInItsFolder)
{
    vx::test::AppProfile profile;
    // A folder name that a shell would misread; the program gets no arguments and runs in its own folder.
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/Acq $(touch injected) dir");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exe = folder + QStringLiteral("/VexaAcquire.exe");
    {
        QFile script(exe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes down its working folder and the number of its arguments, the two
        // things checked below. The block around it closes the file, so the text is on disk before
        // the program is started.
        script.write("#!/bin/sh\npwd -P > started.txt\necho \"$#\" >> started.txt\n");
    }
    // A newly written file is not executable, and without this the start would fail.
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WriteRegistryString(folder, HKEY_LOCAL_MACHINE, kAcquireKey, QStringLiteral("AppPath")));

    vx::test::ScriptedUi ui;   // nothing to report
    CVexaAcquireCommunications link;
    ASSERT_TRUE(link.StartProgram());
    ASSERT_NE(link.m_hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(link.m_hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(vx::test::WaitForFile(folder + QStringLiteral("/started.txt")));
    QFile out(folder + QStringLiteral("/started.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // pwd -P prints the path with links resolved, so the expected folder has to be resolved as
    // well. The 0 is the number of arguments.
    EXPECT_EQ(out.readAll(), (QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + "\n0\n"));
    // A shell would have run the command in the folder name and left this file in its working
    // folder, so both likely places are checked.
    EXPECT_FALSE(QFile::exists(vx::test::SandboxRoot() + QStringLiteral("/injected")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
}

// A window of this process posing as the acquisition program's main window.
class AcquireWindow : public CWnd {
public:
    AcquireWindow() { setWindowTitle(QStringLiteral("VexaAcquire TEST main")); }
    struct Received {
        WPARAM sender;
        std::uintptr_t type;
        DWORD size;
        std::vector<BYTE> data;
    };
    std::vector<Received> received;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_COPYDATA)
            return CWnd::OnMessage(message, wParam, lParam);
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const BYTE* bytes = static_cast<const BYTE*>(cds->lpData);
        // The data belongs to the sender and may be read only while the message is handled, so it
        // is copied. Messages without data carry a null pointer.
        received.push_back({wParam, cds->dwData, cds->cbData,
                            bytes ? std::vector<BYTE>(bytes, bytes + cds->cbData) : std::vector<BYTE>()});
        // An unusual number, so that the test can see SendRecord hand the window's answer back to
        // its caller.
        return 77;
    }
};

TEST(SiblingLinks, ConnectsToTheProgramsWindowAndSendsTheRecord)
{
    vx::test::AppProfile profile;
    // The located executable is this very program, so its windows count as the acquisition program's.
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/AcquireSelf");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(vx::Places::ExecutablePath(), folder + QStringLiteral("/VexaAcquire.exe")));
    ASSERT_TRUE(WriteRegistryString(folder, HKEY_LOCAL_MACHINE, kAcquireKey, QStringLiteral("AppPath")));

    AcquireWindow target;
    vx::test::ScriptedUi ui;   // nothing to report
    {
        // The inner block ends the link's life before the last checks, because its destructor
        // sends a message too.
        CVexaAcquireCommunications link;
        ASSERT_TRUE(link.Connect());
        EXPECT_EQ(link.m_hProcess, nullptr) << "found running: nothing was started";
        // The record lives in the application object and not in the link, so what the test writes
        // into it here is what SendRecord sends.
        AcquisitionLinkRecord& record = theApp.m_AcquisitionLinkRecord;
        EXPECT_EQ(FindWindowByNumber(record.GetAcquisitionWindow()), target.GetSafeHwnd());
        record.SetSenderWindow(42);
        record.bytes[5000] = 0xAB;

        // Type 5 sends the whole record. The type travels twice, as the message's own number and
        // in byte 1060 of the data, and the sender's number 42 arrives as wParam.
        EXPECT_EQ(link.SendRecord(5), 77);
        EXPECT_EQ(link.SendRecord(2), 77);
        ASSERT_EQ(target.received.size(), 2u);
        EXPECT_EQ(target.received[0].sender, 42u);
        EXPECT_EQ(target.received[0].type, 5u);
        EXPECT_EQ(target.received[0].size, 9832u);
        EXPECT_EQ(target.received[0].data[1060], 5);
        EXPECT_EQ(target.received[0].data[5000], 0xAB);
        EXPECT_EQ(target.received[1].type, 2u);
        EXPECT_EQ(target.received[1].size, 0u) << "other types carry no data";
        // The type is stored in the record even when the record itself is not sent.
        EXPECT_EQ(record.GetMessageType(), 2);
        link.m_bConnected = true;   // nothing in the program sets it; a connected link says goodbye
    }
    // The third message comes from the link's destructor: type 3, without data.
    ASSERT_EQ(target.received.size(), 3u);
    EXPECT_EQ(target.received[2].type, 3u);
    EXPECT_EQ(target.received[2].size, 0u);
}

TEST(SiblingLinks, WindowNumbersFollowTheirWindows)
{
    // 0 is kept for "no window", which is why a real window must never get it.
    EXPECT_EQ(GetWindowNumber(HWND()), 0u);
    DWORD number = 0;
    {
        CWnd window;
        number = GetWindowNumber(window.GetSafeHwnd());
        EXPECT_NE(number, 0u);
        EXPECT_EQ(GetWindowNumber(window.GetSafeHwnd()), number) << "one number per window";
        EXPECT_EQ(FindWindowByNumber(number), window.GetSafeHwnd());
    }
    // A number kept after its window has closed must not lead to a live window. The same goes for
    // a number that was never given out.
    EXPECT_FALSE(IsWindow(FindWindowByNumber(number))) << "the window is gone";
    EXPECT_FALSE(FindWindowByNumber(123456));
}

} // namespace
