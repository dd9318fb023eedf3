// The Implant screen's two per-work-up status files: "ImplantScreen.bin" (panoramic pane, slot 29) and
// "ZCFImplantScreen.bin" (the Zavrin panoramic pane, slot 46, with the two Zavrin axial slices and the jaw). Both
// open with the 64-byte title, then the measurement blocks of the panoramic slot, the axial slot 31 and the
// cross-sections (slot 30), then the view blocks of the same three slots; numbers are little-endian.
//
// The reader checks the whole file before it changes anything: counts within the fixed tables they index (pane
// distances 0..9, pane HU boxes 0..4, section distances 0..4, section HU boxes 0..2), the highest section index within
// the section table and the file's length, the Zavrin slices within -1..slices - 1, and every block within the file.
// A file that fails a check is refused and the state is left as it was. An accepted file is applied field by field
// with the screen's rules: a window/level width applies only above 1 and a level only from -1000 on, the slice
// controls' display states are read and not applied, section spacing and thickness below one sample become one.
#pragma once

#include "screens/implant/model/PanoStatusFiles.h"
#include "volume/study/ViewWindowLevel.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vx::implant {

using vx::pano::MeasurementRecord;
using vx::pano::SlotMeasurements;

inline constexpr char kImplantStatusFileName[] = "ImplantScreen.bin";
inline constexpr char kZcfImplantStatusFileName[] = "ZCFImplantScreen.bin";
inline constexpr char kImplantStatusTitle[] = "Lumora Implant Window Statusfile Version 5.0";
inline constexpr char kZcfImplantStatusTitle[] = "Lumora Implant Window ZCF Status File Version 1.0";

inline constexpr int kPanoSlot = 29;
inline constexpr int kSectionSlot = 30;
inline constexpr int kAxialSlot = 31;
inline constexpr int kZcfSlot = 46;

// Measurements of one cross-section: 5 distance slots and 3 HU slots; slot 0 is scratch.
inline constexpr int kSectionDistanceRecords = 5;
inline constexpr int kSectionHuRecords = 3;
struct SectionMeasurements {
    std::int32_t distanceCount = 0;
    std::array<MeasurementRecord, kSectionDistanceRecords> distance{};
    std::int32_t huCount = 0;
    std::array<MeasurementRecord, kSectionHuRecords> hu{};
};
// The section position table's capacity: the highest section index is below it.
inline constexpr int kMaxSections = 8192;

// The window/level pairs a view block stores: the first six of the slot (modes 0 and 1, three jaws each).
inline constexpr int kStoredWindowLevelPairs = 6;
using StoredWindowLevels = std::array<WindowLevelPair, kStoredWindowLevelPairs>;

// A slice control as the panoramic view block stores it (the section and the axial marker: 56 bytes).
struct SliceControlState {
    std::int32_t displayMode = 0; // display state: read, never applied
    std::int32_t displayJaw = 0;
    std::int32_t displaySlot = 0;
    std::int32_t position = 0;
    double thicknessMm = 0.0;
    std::int32_t thicknessPixels = 0;
    double spacingMm = 0.0;
    std::int32_t spacingPixels = 0;
    double zoom = 0.0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
};
// The layer control (64 bytes): the same with both jaws' panoramic slab thickness.
struct LayerControlState {
    std::int32_t displayMode = 0;
    std::int32_t displayJaw = 0;
    std::int32_t displaySlot = 0;
    std::int32_t position = 0;
    double thicknessMm = 0.0;
    std::int32_t thicknessPixels = 0;
    std::int32_t layerThicknessMand = 0;
    std::int32_t layerThicknessMax = 0;
    double spacingMm = 0.0;
    std::int32_t spacingPixels = 0;
    double zoom = 0.0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
};

// Everything the two files hold, as the screen keeps it. The screen fills the record from its members before a
// write or a read and takes it back after a read.
struct ImplantStatus {
    // Measurements of the panes (index = view slot; only 29 or 46, and 31 are stored).
    std::array<SlotMeasurements, vx::pano::kViewSlots> panes{};
    // The cross-sections: the highest section index of the current set (below 1: none stored) and its records
    // (sectionCount + 1 of them when there is a set).
    std::int32_t sectionCount = 0;
    std::vector<SectionMeasurements> sections;

    // View block of the panoramic pane (slot 29, or 46 in the Zavrin file).
    std::int32_t panoPanX = 0, panoPanY = 0;
    double panoZoom = -1.0;
    std::int32_t panoFilter = 1; // "Imp2"
    StoredWindowLevels panoWindowLevels{};
    SliceControlState sectionControl;
    SliceControlState axialControl;
    LayerControlState layerControl;

    // View block of the axial pane (slot 31).
    std::int32_t axialPanX = 0, axialPanY = 128;
    double axialZoom = -1.0;
    std::int32_t axialFilter = 1; // "Imp1"
    StoredWindowLevels axialWindowLevels{};

    // View block of the cross-sections (slot 30).
    std::int32_t sectionPanX = 0, sectionPanY = 0;
    double sectionZoom = 1.5;
    std::int32_t sectionFilter = 1; // "Imp3"
    std::uint8_t layout3x1 = 0, layout5x2 = 1, layout7x3 = 0;
    StoredWindowLevels sectionWindowLevels{};

    // The Zavrin file only.
    std::int32_t zcfSliceMand = -1;
    std::int32_t zcfSliceMax = -1;
    std::uint8_t mandible = 1;
};

// What a read found besides the fields.
struct ImplantStatusRead {
    bool accepted = false;    // the file was taken
    bool viewBlocksRead = false; // the view blocks were applied (not for a measurements-only read)
    int sectionJaw = -1;         // with them, the jaw the stored positions belong to: 0 mandible, 1 maxilla
};

// The file's bytes. `zcf` selects the Zavrin file.
QByteArray WriteImplantStatus(const ImplantStatus& state, bool zcf);
// Checks `bytes` as a whole and, when they pass, applies them to `state`. `slices` bounds the Zavrin slices.
// With `measurementsOnly` only the measurement blocks (and for the Zavrin file its slices and jaw) are applied.
ImplantStatusRead ReadImplantStatus(const QByteArray& bytes, bool zcf, bool measurementsOnly, int slices,
                                    ImplantStatus& state);

} // namespace vx::implant
