// The QC frame view opened by the main window's "QC Frames" on a raw-frames file of 25 frames: the two frames it
// shows and their pixels, Toggle and Subtraction, the title above the pane, the replacement by a second command and
// the removal when the study names no usable raw-frames file.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/qc/QCDialog.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/MakerFileFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "uikit/TitleBarEx.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdatset.h>

#include <gtest/gtest.h>

#include <vector>

using vx::ui::Interaction;

namespace {

// The reader's frames as a plain target receives them: the truth the view must show.
class CFramesTruth : public CQCFrameTarget {
public:
    void AllocateQCFrames(int rows, int columns) override
    {
        m_rows = rows;
        m_columns = columns;
        for (auto& f : m_frames)
            f.assign(std::size_t(rows) * columns, 0);
    }
    short* GetQCFrameBuffer(int index) const override { return const_cast<short*>(m_frames[index].data()); }
    int GetQCFrameRows() const override { return m_rows; }
    int GetQCFrameColumns() const override { return m_columns; }
    std::vector<short> m_frames[3];
    int m_rows = 0, m_columns = 0;
};

class QCView : public ::testing::Test {
protected:
    std::vector<Interaction> shown;
    vx::test::ScriptedUi ui{[this](const Interaction& in) {
        shown.push_back(in);
        vx::ui::Answer a;
        a.code = IDOK;
        return a;
    }};
    std::unique_ptr<CVexaLumoraDlg> dlg;
    vx::studygen::WrittenStudy written;

    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        QDir().mkpath(theApp.m_szImageRoot);
        theApp.ResetViewModes();
        theApp.m_nDisplayBytesPerPixel = 4;
        vx::ui::SetScreenForTest(1280, 1024, 24);
        vx::test::EnsureDicomCodecs();   // as the program registers them at start-up
        // A raw-frames file of 25 frames with the QC marker and step 20 beside a study folder of its day.
        vx::test::MakerFile f;
        f.rows = 6;
        f.columns = 10;
        f.frames = 25;
        f.edit = [](DcmDataset& ds) {
            ds.putAndInsertString(DcmTag(0x0019, 0x1011, EVR_DS), "355");
            ds.putAndInsertString(DcmTag(0x0019, 0x1012, EVR_IS), "20");
        };
        const QString day = vx::test::SandboxImageRoot() + QStringLiteral("/day");
        QDir().mkpath(day + QStringLiteral("/study"));
        written.studyFolder = day + QStringLiteral("/study");
        written.rawFramesFile = day + QStringLiteral("/raw-frames");
        ASSERT_TRUE(vx::test::WriteMakerFile(written.rawFramesFile, f));
        dlg = std::make_unique<CVexaLumoraDlg>();
        theApp.m_szCommandLinePath = QStringLiteral("-");
        ASSERT_TRUE(dlg->Create(CVexaLumoraDlg::IDD));
        theApp.m_szCommandLinePath.clear();
        dlg->resize(1024, 768);
        dlg->show();
        // As the raw-data loader leaves them: the study folder and the raw-frames name beside it.
        theApp.m_szStudyFolder = written.studyFolder;
        theApp.m_szQCFramesFile = QFileInfo(written.rawFramesFile).fileName();
        ASSERT_EQ(QFileInfo(written.studyFolder).dir().absoluteFilePath(theApp.m_szQCFramesFile),
                  QFileInfo(written.rawFramesFile).absoluteFilePath());
    }
    void TearDown() override { dlg.reset(); }

    CQCDialog* Command()
    {
        dlg->SendMessage(WM_COMMAND, 5019, 0);
        return dlg->QCView();
    }
};

} // namespace

TEST_F(QCView, ShowsTheReadersFramesThroughTheLookupTableAndSwitchesModes)
{
    CFramesTruth truth;
    {
        CWorkerThreadDicomRead reader;
        reader.m_pQCDialog = &truth;
        ASSERT_TRUE(reader.ReadQCFrames(written.rawFramesFile));
    }
    CQCDialog* view = Command();
    ASSERT_TRUE(view);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(dlg->m_TitleStudyInfo.GetTitle(), QStringLiteral("QC Frame View"));
    EXPECT_EQ(view->m_nColumns, truth.m_columns);
    EXPECT_EQ(view->m_nRows, truth.m_rows);
    ASSERT_GT(truth.m_columns * truth.m_rows, 0);
    EXPECT_EQ(view->m_psFirstFrame, std::vector<std::int16_t>(truth.m_frames[0].begin(), truth.m_frames[0].end()));
    EXPECT_EQ(view->m_psLastFrame, std::vector<std::int16_t>(truth.m_frames[1].begin(), truth.m_frames[1].end()));
    EXPECT_NE(view->m_psFirstFrame, view->m_psLastFrame) << "frames 4 and 24 of the 25";

    struct Step {
        int command;   // 0: as opened
        int mode;
        const char* text;   // null: the figures
        bool subtraction;
    };
    const Step steps[] = {{0, 0, "First", true}, {5021, 1, "Last", true}, {5020, 2, nullptr, false},
                          {5021, 0, "First", true}};
    for (const Step& s : steps) {
        if (s.command)
            view->SendMessage(WM_COMMAND, s.command, 0);
        SCOPED_TRACE(s.mode);
        EXPECT_EQ(view->m_nMode, s.mode);
        const QString expected = s.text ? QString::fromLatin1(s.text)
                                        : vx::qc::FiguresText(view->m_dDeviation, view->m_sMeanDifference);
        EXPECT_EQ(view->GetDlgItem(CQCDialog::IDC_FIGURES).GetWindowText(), expected);
        EXPECT_EQ(view->GetDlgItemWidget(CQCDialog::IDC_SUBTRACTION)->isEnabled(), s.subtraction);
        const std::vector<std::int16_t>& frame =
            s.mode == 0 ? view->m_psFirstFrame : s.mode == 1 ? view->m_psLastFrame : view->m_psDifference;
        std::vector<BYTE> pixels;
        ASSERT_TRUE(vx::qc::MapFrame(frame.data(), view->m_nColumns, view->m_nRows, vx::qc::kWindow[s.mode],
                                     vx::qc::kLevel[s.mode], dlg->m_pLookupTable, 4, pixels));
        EXPECT_EQ(view->m_pDisplay, pixels);
    }
    EXPECT_TRUE(view->GetDlgItem(CQCDialog::IDC_FIGURES).GetWindowText().startsWith(QStringLiteral("First")));

    // The picture area lies above the buttons, and a paint of it shows the display pixels stretched.
    const QWidget* cancel = view->GetDlgItemWidget(CQCDialog::IDC_CANCEL_VIEW);
    EXPECT_EQ(cancel->geometry().bottomRight(), view->rect().bottomRight());
    EXPECT_LT(view->m_rcImage.bottom(), cancel->geometry().top());
    const QImage grab = view->grab().toImage();
    const QPoint centre(view->m_rcImage.width() / 2, view->m_rcImage.height() / 2);
    const int sx = centre.x() * view->m_nColumns / view->m_rcImage.width();
    const int sy = centre.y() * view->m_nRows / view->m_rcImage.height();
    EXPECT_EQ(qBlue(grab.pixel(centre)), view->m_pDisplay[(std::size_t(sy) * view->m_nColumns + sx) * 4]);

    // The main window's QC Frames button lies in the corner of the view's Cancel: hidden while the view is open.
    QWidget* qcButton = dlg->GetDlgItemWidget(5019);
    ASSERT_TRUE(qcButton);
    EXPECT_FALSE(qcButton->isVisible());

    // A second command replaces the view; Cancel removes it and gives the pane its title (and the button) back.
    CQCDialog* second = Command();
    ASSERT_TRUE(second);
    EXPECT_EQ(dlg->m_TitleStudyInfo.GetTitle(), QStringLiteral("QC Frame View"));
    EXPECT_FALSE(qcButton->isVisible());
    second->SendMessage(WM_COMMAND, CQCDialog::IDC_CANCEL_VIEW, 0);
    EXPECT_FALSE(dlg->QCView());
    EXPECT_TRUE(qcButton->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the view went with deleteLater
    EXPECT_EQ(dlg->m_TitleStudyInfo.GetTitle(), QStringLiteral("Study Information"));
}

TEST_F(QCView, WithoutARawFramesNameTheViewSaysSoAndIsRemoved)
{
    for (const QString& name : {QString(), QStringLiteral("../x"), QStringLiteral("..")}) {
        SCOPED_TRACE(name.toStdString());
        shown.clear();
        theApp.m_szQCFramesFile = name;
        EXPECT_FALSE(Command());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QStringLiteral("QC Frames Not Found Error"));
        EXPECT_TRUE(shown[0].flags & MB_SYSTEMMODAL);
        EXPECT_EQ(dlg->m_TitleStudyInfo.GetTitle(), QStringLiteral("Study Information"));
    }
}

// A study switch removes the open view and has the QC Frames button decided again for the next study: not usable
// until then, whatever the last study left.
TEST_F(QCView, AStudySwitchRemovesTheViewAndTheButtonsState)
{
    ASSERT_TRUE(Command());
    QWidget* button = dlg->GetDlgItemWidget(5019);
    ASSERT_TRUE(button);
    button->setEnabled(true);
    dlg->m_bCheckQCFrames = 0;
    ASSERT_TRUE(dlg->UnloadDataset(FALSE));
    EXPECT_FALSE(dlg->QCView());
    EXPECT_TRUE(theApp.m_szQCFramesFile.isEmpty());
    EXPECT_EQ(dlg->m_bCheckQCFrames, 1);
    EXPECT_FALSE(button->isEnabled());
}

