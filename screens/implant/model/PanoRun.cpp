/*
 * Brings the panoramic image into the state, from the cache when one is found and no recomputation
 * is forced, otherwise through detection and computation. The lookup comes first and can already
 * change the state, because it reads the stored arches, whose slices help decide whether a
 * detection follows. A computed image is not the end of the run: it is looked up as a file and
 * loaded the same way as an older cached one. A cancelled run skips that load.
 */
#include "screens/implant/model/PanoRun.h"
#include "platform/SharedFolders.h"

#include <QFile>

namespace vx::pano {
namespace {

// Detection, then the image of the current jaw, else of the other one (the shown jaw then switches).
bool DetectAndCompute(PanoState& state, PanoStatusFiles& files, const PanoRunInputs& in, PanoRunResult& result,
                      bool& cancelled)
{
    ++result.detections;
    ArchDetector detector(in.detection);
    const bool detected = detector.DetectArches(state.mandible, state.maxilla);
    cancelled = detector.m_bCancelled;
    if (!detected) {
        result.detectionFailed = true;
        return false;
    }
    // A list running from right to left: its two ends exchange places.
    for (ArchTables* jaw : {&state.mandible, &state.maxilla}) {
        const int n = jaw->PointCount();
        if (n >= 1 && jaw->points[1].x > jaw->points[std::size_t(n)].x)
            std::swap(jaw->points[1], jaw->points[std::size_t(n)]);
    }
    PanoImageInputs image = in.image;
    image.displayMode = state.viewModes[kPanoramicSlot].nMode;
    PanoImageStatus status = ComputePanoImage(state, state.mandibleShown, image, &files);
    if (status == PanoImageStatus::Cancelled) {
        cancelled = true;
        return false;
    }
    if (status != PanoImageStatus::Ok) {
        // The flag flips only once the other jaw has its image, so a failure of both does not
        // switch it here.
        status = ComputePanoImage(state, !state.mandibleShown, image, &files);
        if (status == PanoImageStatus::Ok)
            state.mandibleShown = !state.mandibleShown;
    }
    cancelled = cancelled || status == PanoImageStatus::Cancelled;
    result.detectionFailed = status != PanoImageStatus::Ok;
    return status == PanoImageStatus::Ok;
}

} // namespace

PanoRunResult RunPanoramic(PanoState& state, PanoStatusFiles& files, const PanoRunInputs& in)
{
    PanoRunResult result;
    const int mode = state.viewModes[kPanoramicSlot].nMode;
    const bool cached = files.FindCachedPanoImage(mode);
    bool load = cached && !in.forceRecompute;
    bool cancelled = false;
    if (!load) {
        // With m_bKeepJaw set, a detection needs a jaw that already has an arch slice; without one
        // the run goes straight to the load.
        if (!files.m_bKeepJaw || state.mandible.slice >= 0 || state.maxilla.slice >= 0) {
            files.DeleteCachedPanoImages();
            const bool computed = DetectAndCompute(state, files, in, result, cancelled);
            state.viewModes[kPanoramicSlot].nMode = mode;
            const bool found = !cancelled && files.FindCachedPanoImage(mode);
            // A cancelled run takes this branch only to pass by the removal below; the test before
            // the load then stops it.
            if ((computed && found) || cancelled) {
                load = true;
            } else if (!files.m_szCachedImagePath.isEmpty()) {
                vx::RemoveFile(files.m_szCachedImagePath);
            }
        } else {
            load = true;
        }
    }
    if (load && !cancelled) {
        result.loaded = files.LoadPanoStatusFiles(files.m_szCachedImagePath, true);
        if (!result.loaded && !files.m_szCachedImagePath.isEmpty())
            vx::RemoveFile(files.m_szCachedImagePath);
    }
    result.cancelled = cancelled;
    const double height = in.image.sliceCount * in.detection.sliceThickness;
    // 300 slices of 0.5 mm make 150 mm, so tallTopSlices is (150 - 130) / 0.5 = 40; a fraction is
    // cut off.
    if (height > 140.0 && in.detection.sliceThickness > 0.0) {
        result.tallVolume = true;
        result.tallTopSlices = static_cast<int>((height - 130.0) / in.detection.sliceThickness);
    }
    return result;
}

} // namespace vx::pano
