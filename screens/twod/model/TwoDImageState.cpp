/*
 * Turns the remembered view of a 2D image into a fixed 40-byte record and back, and keeps that
 * record in a titled status file whose place depends on the image type. Writing goes from the
 * record through EncodeStatusFile to the disk; reading checks the title first and then decodes the
 * fields. Decoding checks only that the bytes are there, not that their values make sense. That is
 * left to ApplyStoredState and StoredFrame, through which a decoded record has to pass before a
 * window uses it.
 */
#include "screens/twod/model/TwoDImageState.h"

#include "core/BinaryFields.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "volume/StatusFileHeader.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vx::twod {

namespace {

const QString kRawPanoramicPrefix = QStringLiteral("RAWPAN_");
const QString kStatusSuffix = QStringLiteral("_2DScreen.bin");

// The folder of a reconstructed panoramic image's status file, below the image's folder.
QString ReconStatusFolder(const QString& imagePath)
{
    return QFileInfo(imagePath).path() + QStringLiteral("/LoadStatus/Workup001");
}

} // namespace

bool IsSupportedImageType(int type)
{
    return type == kRawFrames || type == kRawPanoramic || type == kReconPanoramic;
}

// Fields are written one by one, so the layout in the file does not depend on how the compiler
// pads the struct. DecodeImageState must read the same fields in the same order.
QByteArray EncodeImageState(const TwoDImageState& state)
{
    vx::BinaryWriter w;
    w.WriteByte(state.bInvert);
    w.WriteByte(state.bValid);
    // Fills bytes 2 and 3, so that the image type starts at byte 4.
    w.WriteInt16(0);
    w.WriteInt32(state.nImageType);
    w.WriteInt32(state.nPanX);
    w.WriteInt32(state.nPanY);
    w.WriteInt32(state.nFrame);
    // Fills bytes 20 to 23, so that the zoom starts at byte 24.
    w.WriteInt32(0);
    w.WriteDouble(state.dZoom);
    w.WriteInt16(state.pair.sWindow);
    w.WriteInt16(state.pair.sLevel);
    // Fills the record from byte 36 up to its 40 bytes, the least that DecodeImageState accepts.
    w.WriteInt32(0);
    return w.Take();
}

bool DecodeImageState(QByteArrayView bytes, TwoDImageState& state)
{
    // Longer input is accepted and whatever follows the record is ignored.
    if (bytes.size() < kTwoDImageStateSize)
        return false;
    vx::BinaryReader r(bytes.first(kTwoDImageStateSize));
    // Decoding goes into a local record that is copied out only after every read succeeded, so a
    // failure leaves the caller's state as it was.
    TwoDImageState s;
    std::int16_t reserved16 = 0, window = 0, level = 0;
    std::int32_t reserved32 = 0;
    r.ReadByte(s.bInvert);
    r.ReadByte(s.bValid);
    r.ReadInt16(reserved16);
    r.ReadInt32(s.nImageType);
    r.ReadInt32(s.nPanX);
    r.ReadInt32(s.nPanY);
    r.ReadInt32(s.nFrame);
    r.ReadInt32(reserved32);
    r.ReadDouble(s.dZoom);
    r.ReadInt16(window);
    r.ReadInt16(level);
    r.ReadInt32(reserved32);
    if (!r.Ok())
        return false;
    s.pair = {window, level};
    state = s;
    return true;
}

QByteArray EncodeStatusFile(const TwoDImageState& state)
{
    return StatusFileHeader::Make(kTwoDStatusTitle) + EncodeImageState(state);
}

bool DecodeStatusFile(QByteArrayView file, TwoDImageState& state)
{
    const QByteArrayView title(kTwoDStatusTitle);
    // The size is tested first because first() and sliced() require that many bytes to be present.
    if (file.size() < StatusFileHeader::kSize
        || !StatusFileHeader::Matches(file.first(StatusFileHeader::kSize), title, int(title.size())))
        return false;
    return DecodeImageState(file.sliced(StatusFileHeader::kSize), state);
}

QString StatusFilePath(int type, const QString& imagePath)
{
    if (imagePath.isEmpty())
        return QString();
    switch (type) {
    case kRawFrames: return imagePath + kStatusSuffix;
    case kRawPanoramic: {
        const QFileInfo info(imagePath);
        QString name = info.fileName();
        // Raw panoramic files are named "RAWPAN_" and the study's UID: the status file takes the UID's name.
        if (name.startsWith(kRawPanoramicPrefix, Qt::CaseInsensitive) && name.size() > kRawPanoramicPrefix.size())
            name = name.mid(kRawPanoramicPrefix.size());
        return info.path() + u'/' + name + kStatusSuffix;
    }
    // The path uses only the folder of the image, so all reconstructed images in one folder share
    // one status file.
    case kReconPanoramic: return ReconStatusFolder(imagePath) + QStringLiteral("/2DScreen.bin");
    default: return QString();
    }
}

bool ReadStatusFile(int type, const QString& imagePath, TwoDImageState& state)
{
    const QString path = StatusFilePath(type, imagePath);
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    // A status file is 104 bytes; anything much larger is no status file of ours.
    if (vx::ReadRegularFile(path, 4096, bytes) != vx::RegularFileStatus::Ok)
        return false;
    return DecodeStatusFile(bytes, state);
}

bool WriteStatusFile(int type, const QString& imagePath, const TwoDImageState& state)
{
    const QString path = StatusFilePath(type, imagePath);
    if (path.isEmpty())
        return false;
    // Only this type keeps its file in subfolders that may not exist yet; the other types write
    // beside the image.
    if (type == kReconPanoramic && !vx::MakeOwnFolderPath(ReconStatusFolder(imagePath)))
        return false;
    return SaveStatusFile(path, EncodeStatusFile(state));
}

void ApplyStoredState(const TwoDImageState& state, short imageMinimum, TwoDViewState& view)
{
    // Exactly 1 counts as valid; any other value of the byte leaves the view alone.
    if (state.bValid != 1)
        return;
    view.invert = state.bInvert != 0;
    // Without this test a stored minus infinity would pass as a zoom below 0.1 and select "fit".
    if (std::isfinite(state.dZoom)) {
        // A stored 0.05 becomes -1, the value for "fit", while 0.15 lies between the two accepted
        // ranges and leaves the current zoom.
        if (state.dZoom < 0.1)
            view.zoom = -1.0;
        else if (state.dZoom >= kMinStoredZoom && state.dZoom <= kMaxStoredZoom)
            view.zoom = state.dZoom;
    }
    // Unlike zoom, window and level, a pan outside the limits is not ignored but moved to the
    // nearest limit: 100000 becomes 32768.
    view.pan = QPoint(std::clamp(state.nPanX, -kMaxStoredPan, kMaxStoredPan),
                      std::clamp(state.nPanY, -kMaxStoredPan, kMaxStoredPan));
    if (state.pair.sWindow >= 2 && state.pair.sWindow <= kMaxWindow)
        view.pair.sWindow = state.pair.sWindow;
    // The lower limit comes from the loaded image, so the samples' minimum must be known before
    // this call. Since window and level are judged apart, the resulting pair can hold one stored
    // and one current value.
    if (state.pair.sLevel >= imageMinimum && state.pair.sLevel <= kMaxWindow)
        view.pair.sLevel = state.pair.sLevel;
}

int StoredFrame(const TwoDImageState& state, int type, int frames)
{
    // Without frames the upper limit below would be -1, and std::clamp requires that it is not
    // less than the lower one.
    if (state.bValid != 1 || type == kReconPanoramic || frames < 1)
        return 0;
    // A stored frame 12 in an image that now has 10 frames gives 9, the last one.
    return std::clamp(state.nFrame, 0, frames - 1);
}

} // namespace vx::twod
