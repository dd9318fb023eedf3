// A whole report template: the header's values and, per page, its settings and its containers in file order (the
// bottom of the page's stacking first). The designer's windows are built from it when a template is opened and fill
// it when one is saved; this file turns it into the bytes of a ".tpl" file and back.
//
// Reading results: 0 read, 1 the file cannot be opened or the user declined a template of a newer version, 2 the
// file is cut or holds values the designer cannot use. After a failure the pages read before it stay in the model.
#pragma once

#include "platform/DateTime.h"
#include "report/model/ReportRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

class QWidget;

namespace vx::report {

// Variable layouts: R1.4 (27 names) and R1.3 (29 names).
inline constexpr int kLayoutR13 = 0;
inline constexpr int kLayoutR14 = 1;
inline constexpr int kNamesR13 = 29;
inline constexpr int kNamesR14 = 27;

inline constexpr int kTemplateRead = 0;
inline constexpr int kTemplateOpenFailed = 1;
inline constexpr int kTemplateLoadFailed = 2;

// Templates are kilobytes; a file beyond this is no template.
inline constexpr qint64 kMaxTemplateFileBytes = 64 * 1024 * 1024;

using ReportContainerRecord = std::variant<ReportImageProps, ReportTextRecord, ReportMultiImageRecord>;

// The container kind (1 image, 2 text, 3 multi-image) of a record.
std::int32_t ContainerKindOf(const ReportContainerRecord& container);

struct ReportTemplatePage {
    ReportPageRecord record;
    std::vector<ReportContainerRecord> containers;  // bottom of the z-order first
};

struct ReportTemplate {
    int variableLayout = kLayoutR14;  // gives the version tag "R1.4" or "R1.3"
    COleDateTime saveDate;            // as read (the writer stamps the current date)
    QString comment;
    std::int32_t screenCode = 1;
    std::int32_t dpi = 96;
    float zoom = 100.0f;
    std::int32_t slicesMinus1 = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::uint8_t markerFlags[3] = {};
    double markers[6] = {};
    QStringList variableNames;
    std::vector<ReportTemplatePage> pages;
    // Set by a complete read when the last page has the first page's orientation: the report's page defaults are then
    // taken from the first page.
    bool pageDefaultsFromFirstPage = false;
};

// The default variable names of a layout, from the string table.
QStringList DefaultReportVariableNames(int layout);
// "R1.4" or "R1.3".
QString TemplateVersionTag(int layout);

// The bytes of the template, its save date the current date (the platform clock, universal time).
QByteArray WriteTemplate(const ReportTemplate& report);
// Stores the template through a temporary file and a rename: false when it cannot be written completely, and the file
// that was there stays as it was. A report without pages writes nothing (and succeeds), as the designer does.
bool SaveTemplate(const QString& path, const ReportTemplate& report);

// Reads a template's bytes into `report` (emptied first). A tag above 1.4 asks the user (through the UI service's
// message box, `owner` its parent) whether to go on; anything but Yes gives 1.
int ReadTemplate(QByteArrayView bytes, ReportTemplate& report, QWidget* owner = nullptr);
// The same for a file: 1 when it is no readable regular file.
int ReadTemplateFile(const QString& path, ReportTemplate& report, QWidget* owner = nullptr);

} // namespace vx::report
