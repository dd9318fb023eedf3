// What the Implant screen tests share: a jaw phantom with its automatic panoramic, a host window that records the
// messages it receives, the panes' starting view modes and window/level, and the screen opened over the phantom.
#pragma once

#include "app/VexaLumoraApp.h"
#include "screens/implant/model/PanoRun.h"
#include "screens/implant/vPanDialog.h"
#include "tests/support/Sandbox.h"
#include "tools/studygen/Phantom.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <utility>
#include <vector>

namespace vx::test {

// A 320x320 jaw phantom (0.5 mm voxels) of `sliceCount` slices `sliceSpacing` mm apart, with its automatic panoramic.
struct ImplantPhantom {
    vx::studygen::PhantomSpec spec;
    vx::studygen::PhantomVolume volume;
    std::vector<short*> slices;
    vx::pano::PanoState pano;

    ImplantPhantom(int sliceCount, double sliceSpacing)
    {
        spec.columns = spec.rows = 320;
        spec.slices = sliceCount;
        spec.voxelSizeMm = 0.5;
        spec.sliceSpacingMm = sliceSpacing;
        volume = vx::studygen::GeneratePhantom(spec);
        for (int z = 0; z < spec.slices; ++z)
            slices.push_back(volume.Slice(z));
        const QString folder = QDir::tempPath() + "/implant-phantom-" + QString::number(QCoreApplication::applicationPid())
                               + "-" + QString::number(sliceCount);
        QDir().mkpath(folder);
        vx::pano::PanoStatusFiles files(pano);
        files.m_szWorkupFolder = folder;
        files.m_nSlices = spec.slices;
        vx::pano::PanoRunInputs in;
        in.detection.slices = slices.data();
        in.detection.columns = in.detection.rows = spec.columns;
        in.detection.sliceCount = spec.slices;
        in.detection.voxelSize = spec.voxelSizeMm;
        in.detection.sliceThickness = sliceSpacing;
        in.detection.fillValue = -2000;
        in.image.slices = slices.data();
        in.image.columns = in.image.rows = spec.columns;
        in.image.sliceCount = spec.slices;
        in.image.voxelSize = spec.voxelSizeMm;
        in.image.threads = 2;
        pano.viewModes[29] = {1, 0, 29};
        vx::pano::RunPanoramic(pano, files, in);
        // The screen's panes show 120 mm of the field about the teeth: the tests keep the arches as fitted to the
        // jaws, their ends not extended toward the back of the head, and the shown jaw's panoramic along them.
        for (vx::pano::ArchTables* jaw : {&pano.mandible, &pano.maxilla}) {
            const int n = jaw->PointCount();
            if (n < 5)
                continue;
            jaw->points.erase(jaw->points.begin() + n);
            jaw->points.erase(jaw->points.begin() + 1);
            jaw->points[0].x = n - 2;
            jaw->normals.clear();
        }
        vx::pano::PanoImageInputs image = in.image;
        image.displayMode = pano.viewModes[29].nMode;
        vx::pano::ComputePanoImage(pano, pano.mandibleShown, image, nullptr);
        QDir(folder).removeRecursively();
    }

    // The screen's data over this phantom: the shown jaw is the one `shown` marks.
    ImplantData Data(const vx::pano::PanoState& shown, CVolumeRotation& rotation, const QString& workup) const
    {
        ImplantData d;
        d.slices = slices.data();
        d.columns = d.rows = spec.columns;
        d.sliceCount = spec.slices;
        d.voxelSize = spec.voxelSizeMm;
        d.sliceThickness = spec.sliceSpacingMm;
        d.volumeMin = -1000;
        d.pano = &shown;
        d.mandible = shown.mandibleShown;
        d.rotation = &rotation;
        d.workupFolder = workup;
        return d;
    }
};

// The phantom most tests use: 90 slices 1.0 mm apart, made once for the program.
inline const ImplantPhantom& SmallImplantPhantom()
{
    static const ImplantPhantom study(90, 1.0);
    return study;
}

// A host window that records the messages the screen sends it.
class RecordingHostWnd : public CWnd {
public:
    std::vector<std::pair<UINT, WPARAM>> received;
    int Count(UINT message, WPARAM wParam) const
    {
        int n = 0;
        for (const auto& m : received)
            n += m.first == message && m.second == wParam ? 1 : 0;
        return n;
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        received.emplace_back(message, wParam);
        return 0;
    }
};

// A slice control's menu posts its command to the main window, which hands the display-mode commands to the open
// screen: the host takes the chosen command from its queue (none comes when the menu was dismissed) and hands it on.
template <typename Screen>
void RouteMenuCommand(RecordingHostWnd& host, Screen& screen, int answer)
{
    const auto count = [&](UINT id) { return host.Count(WM_COMMAND, WPARAM(id)); };
    const auto commands = [&] {
        return count(CSliceControl::ID_SHOW_AS_MIP) + count(CSliceControl::ID_SHOW_AS_RADIOGRAPH);
    };
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents();
    while (answer != 0 && commands() == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(commands(), answer != 0 ? 1 : 0);
    EXPECT_EQ(count(UINT(answer)), answer != 0 ? 1 : 0);
    host.received.clear();
    if (answer != 0)
        screen.RouteCommand(UINT(answer));
}

// Shows the host at 1200x900, gives the panes (slots 29..31) their view mode and window/level, and returns the
// study's workup folder, made in the sandbox.
inline QString PrepareImplantHost(CWnd& host)
{
    host.resize(1200, 900);
    host.show();
    for (int slot : {29, 30, 31}) {
        theApp.m_aViewMode[slot] = {1, 0, slot};
        for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
            p = {3000, 800};
    }
    const QString workup = SandboxRoot() + "/workup";
    QDir().mkpath(workup);
    return workup;
}

// Puts `d` in Zavrin mode on the mandible with a flat Zavrin panoramic (kept in `image`) of `width` columns whose rows
// are the slices from `top`, the job's upper slice `top` and lower slice `lower`.
inline void SetZavrinData(ImplantData& d, std::vector<short>& image, int top, int lower, int width)
{
    image.assign(std::size_t(width) * (lower - top), 200);
    d.mandible = true;
    d.zcfMode = true;
    d.zcfImage = image.data();
    d.zcfWidth = width;
    d.zcfHeight = lower - top;
    d.zcfTopSlice = top;
    d.zcfUpperSlice = top;
    d.zcfLowerSlice = lower;
    d.zcfCurveLength = width;
    theApp.m_aViewMode[46] = {1, 0, 46};
}

// Hands `screen` its data, lets `beforeCreate` set it up further, makes its window over the host's whole area, shows
// it and starts it. False (and the screen left unshown) when the window cannot be made.
inline bool OpenImplantScreen(CvPanDialog& screen, CWnd& host, const ImplantData& data,
                              const std::function<void(CvPanDialog&)>& beforeCreate = {})
{
    screen.SetData(data);
    if (beforeCreate)
        beforeCreate(screen);
    screen.SetHostArea(CRect(0, 0, 1200, 900), 40);
    if (!screen.Create(CvPanDialog::IDD, &host))
        return false;
    screen.show();
    screen.InitScreen();
    return true;
}

} // namespace vx::test
