// Private fixture of the loading tests: small generated studies with samples the tests can predict, and the load road
// as the main window drives it (raw-data worker running, study-info worker started suspended, the event
// "RawdataLoadingStatusEvent" set once the raw data is in).
#pragma once

#include "tests/support/GeneratedStudy.h"

#include <QString>

#include <cstdint>
#include <vector>

struct CStudySummary;
class CWorkerThreadGetStudyInfo;

namespace vx::test {

// A ramp phantom without noise: value -1200 + 9 x + 5 y + 40 z (so the lowest samples lie below -1000), JPEG
// lossless slices unless said otherwise. (tests/support/GeneratedStudy.h writes them.)
vx::studygen::StudySpec RampStudySpec(int columns, int rows, int slices);
// The samples the loaded volume must hold: the phantom's values with the loader's floor (below -1000 becomes -1000).
std::vector<std::int16_t> ExpectedVolume(const vx::studygen::StudySpec& spec);

// Waits for a worker's thread on the GUI thread (which serves the workers' GUI calls meanwhile); false on time-out.
bool WaitForThread(void* threadHandle, unsigned timeoutMs = 60000);

// Loads theApp.m_szStudyFolder with the raw-data worker, as the main window does; true when its thread ended.
bool RunRawDataLoad();

// The study-info worker started for theApp.m_szStudyFolder with `summary`, suspended and then resumed; the caller
// waits for it and deletes it.
CWorkerThreadGetStudyInfo* StartStudyInfo(CStudySummary* summary);

} // namespace vx::test
