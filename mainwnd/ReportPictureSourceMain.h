// The main window as the report designer's source of pictures: image keys rendered by the main window, the loaded
// study's voxel size and the Implant screen's cross-sections.
#pragma once

#include "report/model/ReportImage.h"

// The source over the application's main window (pictures are empty without one).
vx::report::IReportPictureSource& MainWindowPictureSource();

// What multi-image containers ask of the main window (VexaLumoraDlgReportMulti.cpp): the Implant screen's context
// now, its centre moved to a section position, the MPR screen's first window moved to a slice (each returning the
// previous one), and the study's axes.
vx::report::ImplantReportContext MainImplantContext();
int MainCentreImplantOn(int position);
int MainMoveMprSlice(int view, int slice);
int MainStudyAxisCount(int which);   // 0 slices, 1 columns, 2 rows
// What the report's overlays read of the Implant screen and the study (VexaLumoraDlgReportOverlays.cpp).
std::vector<int> MainImplantSectionPositions();
std::vector<vx::report::ReportArchNormal> MainImplantArchNormals();
float MainImplantSectionDistance(int window);
int MainImplantWindowSection(int window);
int MainImplantNaturalWidth(int kind);
void MainVolumeExtentMm(double out[3]);
