// Registers the application object as the study logic's host (volume/study/StudyHost.h).
#pragma once

void RegisterAppStudyHost();
