// "PreviewScreen.bin": the Preview's status file read over the current state. A mode record the reader keeps must
// index the window/level tables and name a view slot (which indexes the per-slot tables).
#include "fuzz/FuzzSupport.h"
#include "screens/preview/model/PreviewStatusFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vx::preview::PreviewState state;
    for (std::size_t i = 0; i < state.views.size(); ++i)
        state.views[i].mode = ViewModeRecord{0, 1, vx::preview::kPreviewSlots[i]};
    if (!vx::preview::DecodePreviewStatus(vx::fuzz::Bytes(data, size), state))
        return 0;
    for (const vx::preview::PreviewSlotState& view : state.views) {
        if (!IsWindowLevelPairIndex(view.mode.nMode, view.mode.nJaw) ||
            view.mode.nSlot < 0 || view.mode.nSlot >= VIEW_SLOT_COUNT)
            std::abort();
    }
    vx::preview::EncodePreviewStatus(state);
    return 0;
}
