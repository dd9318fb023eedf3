// The three Preview projections of the loaded volume (front-to-back AP, side-to-side RL and axial CC) with their
// sizes. The main window owns one; the Preview projection jobs render into it and the projection cache loads into it.
#pragma once

class CVolumeRotation;
struct AppInputs;

class CPreviewProjections {
public:
    CPreviewProjections() = default;
    CPreviewProjections(const CPreviewProjections&) = delete;
    CPreviewProjections& operator=(const CPreviewProjections&) = delete;
    ~CPreviewProjections();

    // The buffer and size members of view kind 26 (CC), 27 (AP) or 28 (RL); null for any other kind.
    short** Buffer(int kind);
    int* Width(int kind);
    int* Height(int kind);

    // Frees the image of the kind and takes `samples` (allocated with new[]) as its new image; FALSE for a kind that
    // has no Preview image (the samples are then freed).
    bool Replace(int kind, short* samples, int width, int height);
    // Makes the image of the kind width x height samples (contents undefined). FALSE when the kind has no Preview
    // image or the memory cannot be had; the previous image is then kept.
    bool Allocate(int kind, int width, int height);
    // Frees all three images.
    void FreeAll();

    short* m_psRawMatrixCC = nullptr;
    short* m_psRawMatrixAP = nullptr;
    short* m_psRawMatrixRL = nullptr;
    int m_nWidthCC = 0;
    int m_nHeightCC = 0;
    int m_nWidthAP = 0;
    int m_nHeightAP = 0;
    int m_nWidthRL = 0;
    int m_nHeightRL = 0;
};

// Builds the three Preview projections the way the main window does: the rotation centre becomes the volume centre
// (each half truncated), then three reslice jobs (RL 28, AP 27, CC 26) run side by side at step 2, each rendering its
// view into the owner's image of that kind (rows x slices, columns x slices, columns x rows), enlarged from the half-size
// working image, with `fill` as fill value and average[kind - 26] as its mode (0 maximum, else mean), and each saves its
// projection in the work-up's cache. Waits for all three (1000 ms at a time) and deletes them. `rowThreads` threads
// share the rows of each job (0: the worker pool's threads: the three jobs' rows then share the whole pool, so the
// three views take about the time of one on all cores); the images do not depend on it. `step` is the working step
// (2 as the program takes it; 1 computes the views at full size). FALSE when an image cannot be allocated or a job
// cannot be started.
bool BuildPreviewProjections(CPreviewProjections& owner, CVolumeRotation& rotation, const AppInputs& app,
                             short fill, const int average[3], int rowThreads = 0, int step = 2);
