/*
 * Turns a report template into the bytes of its file and back. The writer fills a header from the
 * model, then emits for each page its record, a container count and the containers, each behind
 * its type and size. The reader takes the header texts first, because the version in the tag
 * decides whether the user is asked and which container layout is parsed; the rest of the header,
 * the range checks and the pages follow. It fills the model as it goes, so callers have to look at
 * the result code before using it. The file functions wrap these two with the file access.
 */
#include "report/model/ReportTemplate.h"

#include "core/DateNumberText.h"
#include "platform/Format.h"
#include "platform/RegularFile.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/StatusFileHeader.h"

#include <cmath>

namespace vx::report {

namespace {

// Versions whose layout differs: containers with headers from 1.2, the image record's file-loaded flag from 1.3,
// the R1.4 variable layout from 1.4 (and a newer writer above it).
constexpr double kVersionContainerHeaders = 1.2;
constexpr double kVersionFileLoadedFlag = 1.3;
constexpr double kVersionLayoutR14 = 1.4;
// The version a writer of each layout puts into the tag.
constexpr double kTagVersionR13 = 1.3;
constexpr double kTagVersionR14 = 1.4;

constexpr std::int32_t kMinTemplateDpi = 24;
constexpr std::int32_t kMaxTemplateDpi = 2400;
constexpr float kMinTemplateZoom = 10.0f;
constexpr float kMaxTemplateZoom = 1000.0f;

// The order is part of the format: ReadTemplate lays stored names over these defaults by index. An
// initialiser list that is too short would still compile and leave zero ids at the end.
constexpr UINT kNamesR13Ids[kNamesR13] = {
    IDS_RV_TEXT, IDS_RV_PATIENT_NAME, IDS_RV_EXAM_DATE, IDS_RV_BIRTH_DATE, IDS_RV_PATIENT_ID, IDS_RV_IMAGES,
    IDS_RV_MATRIX, IDS_RV_DIMENSION_X, IDS_RV_DIMENSION_Y, IDS_RV_DIMENSION_Z, IDS_RV_INSTITUTION,
    IDS_RV_MANUFACTURER, IDS_RV_CLINIC_NAME, IDS_RV_CLINIC_ADDRESS, IDS_RV_CLINIC_PHONE, IDS_RV_CLINIC_EMAIL,
    IDS_RV_REFERRING_DOCTOR, IDS_RV_FINDINGS, IDS_RV_REMARKS, IDS_RV_NOTES, IDS_RV_EXPOSURE_DURATION,
    IDS_RV_TUBE_VOLTAGE, IDS_RV_TUBE_CURRENT, IDS_RV_PROTOCOL, IDS_RV_SLICE_THICKNESS, IDS_RV_CURRENT_TIME,
    IDS_RV_CURRENT_DATE, IDS_RV_ACCESSION_NUMBER, IDS_RV_EXAM_TIME};
// The same index can mean something else than in the R1.3 table: index 2 is the patient ID here
// and the exam date there. The two tables therefore cannot be swapped for a file whose names are
// partly defaults.
constexpr UINT kNamesR14Ids[kNamesR14] = {
    IDS_RV_TEXT, IDS_RV_PATIENT_NAME, IDS_RV_PATIENT_ID, IDS_RV_GENDER, IDS_RV_BIRTH_DATE, IDS_RV_EXAM_DATE,
    IDS_RV_EXAM_TIME, IDS_RV_ACCESSION_NUMBER, IDS_RV_CURRENT_DATE, IDS_RV_CURRENT_TIME, IDS_RV_MANUFACTURER,
    IDS_RV_IMAGES, IDS_RV_MATRIX, IDS_RV_VOXEL_SIZE, IDS_RV_FOV, IDS_RV_TUBE_VOLTAGE, IDS_RV_TUBE_CURRENT,
    IDS_RV_EXPOSURE_DURATION, IDS_RV_INSTITUTION, IDS_RV_CLINIC_NAME, IDS_RV_CLINIC_ADDRESS, IDS_RV_CLINIC_PHONE,
    IDS_RV_CLINIC_EMAIL, IDS_RV_REFERRING_DOCTOR, IDS_RV_FINDINGS, IDS_RV_REMARKS, IDS_RV_NOTES};

// The smallest payload each container type can have in a template of `version`.
qsizetype MinimumPayload(std::int32_t type, double version)
{
    switch (type) {
    case kContainerImage:
        return version >= kVersionFileLoadedFlag ? kImageRecordBytes : kImageRecordBytesBefore13;
    case kContainerText:
        return kTextRecordBytes;
    case kContainerMultiImage:
        return kMultiImageRecordFixedBytes;
    // An unknown type may have an empty payload, yet a negative size still fails the caller's
    // comparison with this minimum.
    default:
        return 0;
    }
}

// One container's payload of the given type, read within exactly `payload` bytes; an unknown type is skipped.
bool ReadPayload(QByteArrayView payload, std::int32_t type, double version,
                 std::vector<ReportContainerRecord>& containers)
{
    // This reader sees the one payload and nothing behind it, so a record with wrong inner lengths
    // cannot take bytes from the next container. Bytes the record leaves unread are passed over by
    // the caller.
    vx::BinaryReader in(payload);
    switch (type) {
    case kContainerImage: {
        ReportImageProps image;
        if (!ReadImageRecord(in, version >= kVersionFileLoadedFlag, image))
            return false;
        containers.emplace_back(image);
        return true;
    }
    case kContainerText: {
        ReportTextRecord text;
        if (!ReadTextRecord(in, text))
            return false;
        containers.emplace_back(std::move(text));
        return true;
    }
    case kContainerMultiImage: {
        ReportMultiImageRecord multi;
        if (!ReadMultiImageRecord(in, payload.size(), multi))
            return false;
        containers.emplace_back(std::move(multi));
        return true;
    }
    // Success without appending anything: the caller then skips the declared size and goes on with
    // the next container.
    default:
        return true;
    }
}

// A page's container block, with a header before every container (1.2 and later).
bool ReadContainerBlock(vx::BinaryReader& in, QByteArrayView bytes, double version,
                        std::vector<ReportContainerRecord>& containers)
{
    std::int32_t count = 0;
    // Every container needs at least its header, so a count the remaining bytes cannot hold is
    // refused before the loop. The product is formed in 64 bits because a large count would
    // overflow 32.
    if (!in.ReadInt32(count) || count < 0 || qint64{count} * kContainerHeaderBytes > in.Remaining())
        return false;
    for (std::int32_t k = 0; k < count; ++k) {
        std::int32_t type = 0;
        std::int32_t size = 0;
        // The result is not looked at here; a block cut at this point has to show in the size read
        // that follows.
        in.ReadInt32(type);
        // The upper bound is also what makes the slice below valid, since sliced() requires the
        // range to lie within the view.
        if (!in.ReadInt32(size) || size < MinimumPayload(type, version) || size > in.Remaining())
            return false;
        const qsizetype start = in.Position();
        // ReadPayload works on its own slice and does not move this reader, so Skip does. With
        // start 500 and size 40 the slice covers bytes 500 to 539 and the next header is read at
        // 540. The positions only fit if `bytes` is the very view the reader was opened on.
        if (!ReadPayload(bytes.sliced(start, size), type, version, containers) || !in.Skip(size))
            return false;
    }
    return true;
}

// A page's container block below 1.2: three counts, then the images, the texts and the multi-image containers.
bool ReadGroupedContainerBlock(vx::BinaryReader& in, double version, std::vector<ReportContainerRecord>& containers)
{
    std::int32_t images = 0;
    std::int32_t texts = 0;
    std::int32_t multis = 0;
    in.ReadInt32(images);
    in.ReadInt32(texts);
    if (!in.ReadInt32(multis) || images < 0 || texts < 0 || multis < 0)
        return false;
    const qint64 imageBytes = MinimumPayload(kContainerImage, version);
    // All three counts are checked together, in 64 bits, before any record is read. For the
    // multi-image containers this covers just their fixed part.
    if (qint64{images} * imageBytes + qint64{texts} * kTextRecordBytes + qint64{multis} * kMultiImageRecordFixedBytes >
        in.Remaining())
        return false;
    // Without headers the file keeps no order between kinds, so the containers end up stacked as
    // images first, then texts, then multi-image containers on top.
    for (std::int32_t k = 0; k < images; ++k) {
        ReportImageProps image;
        if (!ReadImageRecord(in, version >= kVersionFileLoadedFlag, image))
            return false;
        containers.emplace_back(image);
    }
    for (std::int32_t k = 0; k < texts; ++k) {
        ReportTextRecord text;
        if (!ReadTextRecord(in, text))
            return false;
        containers.emplace_back(std::move(text));
    }
    for (std::int32_t k = 0; k < multis; ++k) {
        ReportMultiImageRecord multi;
        // This layout stores no size per record, so the limit for the variable part is whatever is
        // left of the input.
        if (!ReadMultiImageRecord(in, in.Remaining(), multi))
            return false;
        containers.emplace_back(std::move(multi));
    }
    return true;
}

} // namespace

std::int32_t ContainerKindOf(const ReportContainerRecord& container)
{
    // Relies on the alternatives of ReportContainerRecord standing in the order of the kind
    // constants: a text record has index 1 and gives 1 + 1 = 2. Reordering the variant would
    // change the types written to files.
    return static_cast<std::int32_t>(container.index()) + kContainerImage;
}

QStringList DefaultReportVariableNames(int layout)
{
    QStringList names;
    if (layout == kLayoutR14) {
        for (UINT id : kNamesR14Ids)
            names.append(vx::res::LoadString(id));
    } else {
        for (UINT id : kNamesR13Ids)
            names.append(vx::res::LoadString(id));
    }
    return names;
}

QString TemplateVersionTag(int layout)
{
    // Any layout other than kLayoutR14 gives "R1.3". ReadTemplate drops the first letter and
    // parses the rest as the version.
    return vx::Format(u"R%.1f", layout == kLayoutR14 ? kTagVersionR14 : kTagVersionR13);
}

QByteArray WriteTemplate(const ReportTemplate& report)
{
    ReportTemplateHeader header;
    header.versionTag = TemplateVersionTag(report.variableLayout);
    SYSTEMTIME now;
    GetSystemTime(&now);
    header.saveDate = FormatDateText(COleDateTime(now), 1, TRUE);
    header.comment = report.comment;
    header.screenCode = report.screenCode;
    header.pageCount = static_cast<std::int32_t>(report.pages.size());
    header.dpi = report.dpi;
    header.zoom = report.zoom;
    header.slicesMinus1 = report.slicesMinus1;
    header.columns = report.columns;
    header.rows = report.rows;
    std::copy(std::begin(report.markerFlags), std::end(report.markerFlags), header.markerFlags);
    std::copy(std::begin(report.markers), std::end(report.markers), header.markers);
    header.variableNames = report.variableNames;

    vx::BinaryWriter out;
    WriteTemplateHeader(out, header);
    for (const ReportTemplatePage& page : report.pages) {
        WritePageRecord(out, page.record);
        out.WriteInt32(static_cast<std::int32_t>(page.containers.size()));
        for (const ReportContainerRecord& container : page.containers) {
            // Type and size form the header that ReadContainerBlock expects. Both tags the writer
            // can produce, 1.3 and 1.4, lie above the 1.2 limit and include the image record's
            // flag, so this one form serves both layouts.
            out.WriteInt32(ContainerKindOf(container));
            if (const auto* image = std::get_if<ReportImageProps>(&container)) {
                out.WriteInt32(kImageRecordBytes);
                WriteImageRecord(out, *image);
            } else if (const auto* text = std::get_if<ReportTextRecord>(&container)) {
                out.WriteInt32(kTextRecordBytes);
                WriteTextRecord(out, *text);
            } else if (const auto* multi = std::get_if<ReportMultiImageRecord>(&container)) {
                // The size has to equal what the write call after it emits, because the reader
                // finds the next container by it. This record varies in length, so its size is
                // computed from its contents.
                out.WriteInt32(static_cast<std::int32_t>(MultiImageRecordBytes(*multi)));
                WriteMultiImageRecord(out, *multi);
            }
        }
    }
    return out.Take();
}

bool SaveTemplate(const QString& path, const ReportTemplate& report)
{
    // Returning here also leaves a file already at `path` untouched.
    if (report.pages.empty())
        return true;
    return SaveStatusFile(path, WriteTemplate(report));
}

int ReadTemplate(QByteArrayView bytes, ReportTemplate& report, QWidget* owner)
{
    report = ReportTemplate();
    // The struct starts as R1.4, but a tag below 1.4 must end up as R1.3; the layout is raised
    // again further down once the version is known.
    report.variableLayout = kLayoutR13;

    vx::BinaryReader in(bytes);
    ReportTemplateHeader header;
    if (!ReadTemplateHeaderTexts(in, header))
        return kTemplateLoadFailed;

    const double version = ParseDoubleC(header.versionTag.mid(1));
    // Asked before the rest of the header is parsed, so a declined template leaves an empty
    // report. An accepted one, say 1.5, is read by the 1.4 rules.
    if (version > kVersionLayoutR14) {
        const int answer = vx::ui::ShowMessageBox(owner, vx::res::LoadString(IDS_REPORT_NEWER_VERSION),
                                                  vx::res::LoadString(IDS_REPORT_WARNING),
                                                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer != IDYES)
            return kTemplateOpenFailed;
    }
    if (version >= kVersionLayoutR14)
        report.variableLayout = kLayoutR14;
    ParseDateText(report.saveDate, header.saveDate, TRUE);
    report.comment = header.comment;

    if (!ReadTemplateHeaderRest(in, header))
        return kTemplateLoadFailed;
    report.screenCode = header.screenCode;
    // Taken over before the range check below, so after kTemplateLoadFailed the report can hold a
    // dpi or zoom outside the limits.
    report.dpi = header.dpi;
    report.zoom = header.zoom;
    report.slicesMinus1 = header.slicesMinus1;
    report.columns = header.columns;
    report.rows = header.rows;
    std::copy(std::begin(header.markerFlags), std::end(header.markerFlags), report.markerFlags);
    std::copy(std::begin(header.markers), std::end(header.markers), report.markers);
    // Fewer names than the R1.3 layout has: the layout's defaults, then the stored names over the first of them.
    const qsizetype stored = header.variableNames.size();
    if (stored < kNamesR13)
        report.variableNames = DefaultReportVariableNames(report.variableLayout);
    // The limit of 29 holds for both layouts. An R1.4 file with 5 names keeps 22 defaults behind
    // them; one with 28 gets the 27 defaults and one blank entry, and all 28 are then overwritten.
    // From 29 on the list starts empty and grows here, so that the assignment by index below stays
    // in range.
    while (report.variableNames.size() < stored)
        report.variableNames.append(QString());
    for (qsizetype k = 0; k < stored; ++k)
        report.variableNames[k] = header.variableNames[k];

    // Positions are scaled by the template's dpi and zoom: a value no screen had cannot be divided by.
    if (header.dpi < kMinTemplateDpi || header.dpi > kMaxTemplateDpi || !std::isfinite(header.zoom) ||
        header.zoom < kMinTemplateZoom || header.zoom > kMaxTemplateZoom)
        return kTemplateLoadFailed;
    // A negative count is read as a template without pages, not as a failure. As with a count of
    // zero, pageDefaultsFromFirstPage stays false.
    if (header.pageCount < 0)
        return kTemplateRead;

    // A page count beyond what the file holds is read until the file ends; every page takes at least its record and
    // its count, so this ends with the bytes.
    bool sameOrientation = false;
    for (std::int32_t index = 0; index < header.pageCount; ++index) {
        ReportTemplatePage page;
        if (!ReadPageRecord(in, page.record) || !PageRecordAcceptable(page.record))
            return kTemplateLoadFailed;
        // A zero or negative spacing does not refuse the page; the default takes its place.
        if (page.record.m_dGridSpacing <= 0.0)
            page.record.m_dGridSpacing = kDefaultGridSpacing;
        const bool read = version >= kVersionContainerHeaders
                              ? ReadContainerBlock(in, bytes, version, page.containers)
                              : ReadGroupedContainerBlock(in, version, page.containers);
        if (!read)
            return kTemplateLoadFailed;
        // Read before the page is moved into the list.
        const bool portrait = page.record.m_bPortrait != 0;
        report.pages.push_back(std::move(page));
        // Compared after the push, so front() exists for the first page too. Each pass overwrites
        // the result, so the last page decides: portrait, landscape, portrait gives true, while
        // portrait, landscape gives false.
        sameOrientation = portrait == (report.pages.front().record.m_bPortrait != 0);
    }
    report.pageDefaultsFromFirstPage = sameOrientation;
    return kTemplateRead;
}

int ReadTemplateFile(const QString& path, ReportTemplate& report, QWidget* owner)
{
    QByteArray bytes;
    const vx::RegularFileStatus status = vx::ReadRegularFile(path, kMaxTemplateFileBytes, bytes);
    // An oversized file counts as unusable content (2), every other read failure as a file that
    // cannot be opened (1). Both paths empty the report themselves because ReadTemplate, which
    // otherwise does it, is not reached.
    if (status == vx::RegularFileStatus::TooLarge) {
        report = ReportTemplate();
        return kTemplateLoadFailed;
    }
    if (status != vx::RegularFileStatus::Ok) {
        report = ReportTemplate();
        return kTemplateOpenFailed;
    }
    return ReadTemplate(bytes, report, owner);
}

} // namespace vx::report
