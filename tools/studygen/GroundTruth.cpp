/*
 * Turns a GroundTruth into line-based text and back, and saves or loads that text as a file.
 * Writing goes from GroundTruthToText through the Append overloads into one string, which
 * WriteGroundTruth commits to disk. Reading checks the file size, loads the whole text and hands
 * it to GroundTruthFromText, which splits each line with Fields, takes the header in fixed order
 * and then picks a branch by keyword. The parser fills a local result and hands it over only at
 * the end, so a failed read leaves the caller's object empty. Writer and parser must change
 * together, along with kFormatVersion when a record is added.
 */
#include "tools/studygen/GroundTruth.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>

namespace vx::studygen {

namespace {

constexpr std::string_view kMagic = "vexa-phantom-truth";
constexpr int kFormatVersion = 3;
// Upper limit for columns, rows and slices in the size line. Later records check their slice
// numbers against the slice count accepted there.
constexpr int kMaxExtent = 100000;
// 512 MiB, tested before loading because the reader holds the whole file in memory.
constexpr std::uintmax_t kMaxFileBytes = 512u * 1024u * 1024u;

const char* JawName(Jaw jaw) { return jaw == Jaw::Mandible ? "mandible" : "maxilla"; }
const char* SideName(int side) { return side == 0 ? "right" : "left"; }

void Append(std::string& out, double value)
{
    char buf[64];
    // Without a precision argument to_chars writes the shortest text that from_chars reads back to
    // the same double, whatever the locale. That keeps a finite value equal after a round trip,
    // and such text fits well within 64 characters.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void Append(std::string& out, long long value)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Needed for overload resolution: an int converts equally well to double, long long and uint64_t,
// so the call would be ambiguous without this exact match.
void Append(std::string& out, int value) { Append(out, static_cast<long long>(value)); }

void Append(std::string& out, std::uint64_t value)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// The text goes in without quoting or escaping, so it has to be a single word: a space or tab
// inside a name would split it into two fields on reading.
void Append(std::string& out, std::string_view text) { out += text; }

void Append(std::string& out, const Point2& p)
{
    Append(out, p.x);
    out += ' ';
    Append(out, p.y);
}

void Append(std::string& out, const Point3& p)
{
    Append(out, p.x);
    out += ' ';
    Append(out, p.y);
    out += ' ';
    Append(out, p.z);
}

// One record: the keyword, then each field after a space.
template <typename... Field>
void AppendLine(std::string& out, std::string_view keyword, const Field&... fields)
{
    // The fold below appends the fields from left to right, each through the Append overload for
    // its type. A Point3 expands to three fields, so "bead" with (12, 7, 3.5) becomes "bead 12 7
    // 3.5", which the parser counts as four fields.
    out += keyword;
    ((out += ' ', Append(out, fields)), ...);
    out += '\n';
}

void SetError(std::string* error, std::string text)
{
    // Callers that don't want a reason pass null.
    if (error)
        *error = std::move(text);
}

// One line split into its fields, with typed access that records the first failure.
class Fields {
public:
    // Runs of spaces and tabs count as one separator, so no field is ever empty. The fields are
    // views into the given line, whose text must outlive this object.
    explicit Fields(std::string_view line)
    {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            if (i > start)
                m_fields.push_back(line.substr(start, i - start));
        }
    }

    size_t Count() const { return m_fields.size(); }
    // An index past the end gives an empty view instead of reading out of range. The parser
    // depends on this when it fetches a name before it has checked the field count.
    std::string_view Text(size_t i) const { return i < m_fields.size() ? m_fields[i] : std::string_view(); }

    bool Real(size_t i, double* value) const
    {
        std::string_view t = Text(i);
        if (t.empty())
            return false;
        auto res = std::from_chars(t.data(), t.data() + t.size(), *value);
        // The whole field must be consumed, so "1.5x" fails although 1.5 was parsed. from_chars
        // also accepts "inf" and "nan", which isfinite turns away. *value may already have been
        // changed when this returns false.
        return res.ec == std::errc() && res.ptr == t.data() + t.size() && std::isfinite(*value);
    }

    template <typename Int>
    bool Integer(size_t i, Int* value) const
    {
        std::string_view t = Text(i);
        if (t.empty())
            return false;
        auto res = std::from_chars(t.data(), t.data() + t.size(), *value);
        // A number that does not fit Int is an error rather than being wrapped, and a minus sign
        // is refused when Int is unsigned, as it is for the seed.
        return res.ec == std::errc() && res.ptr == t.data() + t.size();
    }

    bool Point(size_t first, Point3* p) const
    {
        // Stops at the first bad coordinate, so *p may be partly filled on failure.
        return Real(first, &p->x) && Real(first + 1, &p->y) && Real(first + 2, &p->z);
    }

private:
    std::vector<std::string_view> m_fields;
};

// The inverse of SideName: the result indexes the per-side arrays directly, and callers must
// reject -1 before doing so.
int SideFromName(std::string_view name)
{
    if (name == "right")
        return 0;
    if (name == "left")
        return 1;
    return -1;
}

// The tens digit is the quadrant and the units digit the tooth: 36 gives 3 and 6 and passes, while
// 19, 20 and 51 fail.
bool IsToothNumber(int n)
{
    int quadrant = n / 10;
    int tooth = n % 10;
    return quadrant >= 1 && quadrant <= 4 && tooth >= 1 && tooth <= 8;
}

} // namespace

// Linear search that returns the first match. The pointer refers into the vector, so it is invalid
// once arches is changed in a way that moves its elements; the same goes for the three lookups
// below.
const ArchLevel* GroundTruth::Arch(int slice, Jaw jaw) const
{
    for (const ArchLevel& level : arches)
        if (level.slice == slice && level.jaw == jaw)
            return &level;
    return nullptr;
}

// The parser also calls this on its partial result to refuse a second canal-line with the same
// name.
const CanalLine* GroundTruth::Line(const std::string& name) const
{
    for (const CanalLine& line : canalLines)
        if (line.name == name)
            return &line;
    return nullptr;
}

// Used by the parser as well, to keep landmark names unique.
const Landmark* GroundTruth::FindLandmark(const std::string& name) const
{
    for (const Landmark& l : landmarks)
        if (l.name == name)
            return &l;
    return nullptr;
}

// Unlike canal lines and landmarks, tooth numbers are not checked for repeats on reading; the
// first entry wins here.
const ToothCentre* GroundTruth::Tooth(int number) const
{
    for (const ToothCentre& t : teeth)
        if (t.number == number)
            return &t;
    return nullptr;
}

// Writes the current format version whatever version the data was read from. The six header lines
// must stay in the order of kHeader in the parser; the optional records after them are left out
// when there is nothing to say, so that reading restores the defaults.
std::string GroundTruthToText(const GroundTruth& truth)
{
    std::string out = "# Ground truth of a synthetic head phantom; coordinates are voxel indices (column, row, "
                      "slice)\n";
    AppendLine(out, kMagic, kFormatVersion);
    AppendLine(out, "size", truth.columns, truth.rows, truth.slices);
    AppendLine(out, "spacing", truth.voxelSizeMm, truth.sliceSpacingMm);
    AppendLine(out, "seed", truth.seed);
    AppendLine(out, "kind", std::string_view(truth.kind));
    AppendLine(out, "canal-size", truth.canalLumenRadiusMm, truth.canalWallMm);
    // Built by hand because the number of points varies per level, while AppendLine takes a field
    // list fixed at compile time.
    for (const ArchLevel& level : truth.arches) {
        out += "arch ";
        Append(out, level.slice);
        out += ' ';
        out += JawName(level.jaw);
        for (const Point2& p : level.points) {
            out += ' ';
            Append(out, p);
        }
        out += '\n';
    }
    for (int side = 0; side < 2; ++side)
        for (const Point3& p : truth.canals[side])
            AppendLine(out, "canal", std::string_view(SideName(side)), p);
    // Both sides or neither: the parser rejects a file with a single condyle.
    if (truth.hasCondyles)
        for (int side = 0; side < 2; ++side)
            AppendLine(out, "condyle", std::string_view(SideName(side)), truth.condyles[side]);
    if (truth.hasCondyles)
        for (int side = 0; side < 2; ++side) {
            const CondyleShape& shape = truth.condyleShapes[side];
            AppendLine(out, "condyle-shape", std::string_view(SideName(side)), shape.ux, shape.uy, shape.a, shape.b,
                       shape.c);
            AppendLine(out, "fossa", std::string_view(SideName(side)), truth.fossae[side].jointSpaceMm,
                       truth.fossae[side].roofZ);
        }
    for (const AirwayLevel& level : truth.airway)
        AppendLine(out, "airway", level.slice, level.centre, level.radiusX, level.radiusY);
    for (const ToothCentre& tooth : truth.teeth)
        AppendLine(out, "tooth", tooth.number, tooth.crown);
    // An empty name would leave the line with one field, and the parser requires two.
    if (!truth.anatomy.empty())
        AppendLine(out, "anatomy", std::string_view(truth.anatomy));
    // The parser refuses negative slices, so "no body" is expressed by omitting the line.
    if (truth.bodyFirstSlice >= 0)
        AppendLine(out, "body", truth.bodyFirstSlice, truth.bodyLastSlice);
    for (const CurvePoint& p : truth.archCurve)
        AppendLine(out, "curve", p.at, p.normal);
    for (const CanalLine& line : truth.canalLines) {
        // Must come before its points, since the parser attaches a canal-point only to a line it
        // already knows.
        AppendLine(out, "canal-line", std::string_view(line.name), line.lumenRadiusMm, line.marked[0], line.marked[1]);
        for (const Point3& p : line.points)
            AppendLine(out, "canal-point", std::string_view(line.name), p);
    }
    for (const Point3& p : truth.beads)
        AppendLine(out, "bead", p);
    for (const FillingCentre& f : truth.fillings)
        AppendLine(out, "filling", f.tooth, f.centre);
    for (const Landmark& l : truth.landmarks)
        AppendLine(out, "landmark", std::string_view(l.name), l.at);
    return out;
}

// Runs in two phases over the same loop: header lines until headerDone reaches the size of
// kHeader, then records in free order apart from canal-point. The first bad line ends the parse.
// On success *error is left untouched.
bool GroundTruthFromText(const std::string& text, GroundTruth* truth, std::string* error)
{
    *truth = GroundTruth();
    GroundTruth result;
    // The header lines in their order; records may follow once all of them were read.
    static const std::string_view kHeader[] = {kMagic, "size", "spacing", "seed", "kind", "canal-size"};
    // Both the index of the next expected header keyword and the case number in the switch below,
    // so the two lists must stay aligned.
    size_t headerDone = 0;
    int version = 0;
    bool condyleSeen[2] = {false, false};
    bool anatomySeen = false;
    bool bodySeen = false;
    int lineNumber = 0;
    size_t pos = 0;

    // Captures by reference, so the message carries the number of the line being parsed at the
    // time of the call.
    auto fail = [&](const std::string& what) {
        SetError(error, "line " + std::to_string(lineNumber) + ": " + what);
        return false;
    };

    while (pos < text.size()) {
        // The last line may lack its newline; pos then ends up past the text and the loop stops.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        Fields f(line);
        // The count is tested first because front() on an empty view is undefined. Blank and
        // comment lines are allowed even before the header, and they still count in lineNumber.
        if (f.Count() == 0 || f.Text(0).front() == '#')
            continue;
        std::string_view key = f.Text(0);

        if (headerDone < std::size(kHeader)) {
            if (key != kHeader[headerDone])
                return fail("expected \"" + std::string(kHeader[headerDone]) + "\"");
            bool ok = true;
            switch (headerDone) {
            case 0:
                // Versions 1 to 3 are accepted; the number read here decides which kinds and
                // records are allowed further down.
                ok = f.Count() == 2 && f.Integer(1, &version) && version >= 1 && version <= kFormatVersion;
                break;
            case 1:
                ok = f.Count() == 4 && f.Integer(1, &result.columns) && f.Integer(2, &result.rows)
                    && f.Integer(3, &result.slices) && result.columns >= 1 && result.rows >= 1 && result.slices >= 1
                    && result.columns <= kMaxExtent && result.rows <= kMaxExtent && result.slices <= kMaxExtent;
                break;
            case 2:
                ok = f.Count() == 3 && f.Real(1, &result.voxelSizeMm) && f.Real(2, &result.sliceSpacingMm)
                    && result.voxelSizeMm > 0.0 && result.sliceSpacingMm > 0.0;
                break;
            case 3:
                ok = f.Count() == 2 && f.Integer(1, &result.seed);
                break;
            case 4:
                result.kind = std::string(f.Text(1));
                ok = f.Count() == 2
                    && (result.kind == "jaw" || result.kind == "constant" || result.kind == "ramp"
                        || result.kind == "box" || (version >= 2 && result.kind == "canal"));
                break;
            case 5:
                ok = f.Count() == 3 && f.Real(1, &result.canalLumenRadiusMm) && f.Real(2, &result.canalWallMm)
                    && result.canalLumenRadiusMm >= 0.0 && result.canalWallMm >= 0.0;
                break;
            }
            if (!ok)
                return fail("malformed \"" + std::string(key) + "\" line");
            ++headerDone;
            continue;
        }

        if (key == "arch") {
            ArchLevel level;
            std::string_view jaw = f.Text(2);
            // Keyword, slice and jaw take three fields and each point two, so n points give 3 +
            // 2n: always odd, and at least 5. A line with 6 fields has half a point and is
            // refused.
            if (f.Count() < 5 || f.Count() % 2 != 1 || !f.Integer(1, &level.slice) || level.slice < 0
                || level.slice >= result.slices || (jaw != "mandible" && jaw != "maxilla"))
                return fail("malformed arch line");
            level.jaw = jaw == "mandible" ? Jaw::Mandible : Jaw::Maxilla;
            for (size_t i = 3; i + 1 < f.Count(); i += 2) {
                Point2 p;
                if (!f.Real(i, &p.x) || !f.Real(i + 1, &p.y))
                    return fail("malformed arch point");
                level.points.push_back(p);
            }
            result.arches.push_back(std::move(level));
        } else if (key == "canal" || key == "condyle") {
            int side = SideFromName(f.Text(1));
            Point3 p;
            if (f.Count() != 5 || side < 0 || !f.Point(2, &p))
                return fail("malformed " + std::string(key) + " line");
            // Canal points repeat and keep their file order, whereas a side may have only one
            // condyle.
            if (key == "canal") {
                result.canals[side].push_back(p);
            } else {
                if (condyleSeen[side])
                    return fail("second condyle on one side");
                condyleSeen[side] = true;
                result.condyles[side] = p;
            }
        } else if (key == "airway") {
            AirwayLevel level;
            if (f.Count() != 6 || !f.Integer(1, &level.slice) || level.slice < 0 || level.slice >= result.slices
                || !f.Real(2, &level.centre.x) || !f.Real(3, &level.centre.y) || !f.Real(4, &level.radiusX)
                || !f.Real(5, &level.radiusY) || level.radiusX < 0.0 || level.radiusY < 0.0)
                return fail("malformed airway line");
            result.airway.push_back(level);
        } else if (key == "tooth") {
            ToothCentre tooth;
            if (f.Count() != 5 || !f.Integer(1, &tooth.number) || !IsToothNumber(tooth.number)
                || !f.Point(2, &tooth.crown))
                return fail("malformed tooth line");
            result.teeth.push_back(tooth);
        } else if (version < 2) {
            // This branch's place in the chain matters: for a version 1 file it catches everything
            // not handled above, so "bead" is an unknown record there. The branches below can
            // assume version 2 or later.
            return fail("unknown record \"" + std::string(key) + "\"");
        } else if (key == "anatomy") {
            std::string_view name = f.Text(1);
            // Allowed once per file. "skull" and "cranium" need version 3, so a version 2 file
            // naming them is malformed.
            if (f.Count() != 2 || anatomySeen
                || (name != "head" && name != "mandible" && name != "mandible-ridge" && name != "mandible-gap"
                    && name != "mandible-short" && (version < 3 || (name != "skull" && name != "cranium"))))
                return fail("malformed anatomy line");
            anatomySeen = true;
            result.anatomy = std::string(name);
        } else if (key == "body") {
            // Enforces 0 <= first <= last < slices. With 18 slices, 3 to 17 is accepted and 3 to
            // 18 is not.
            if (f.Count() != 3 || bodySeen || !f.Integer(1, &result.bodyFirstSlice)
                || !f.Integer(2, &result.bodyLastSlice) || result.bodyFirstSlice < 0
                || result.bodyLastSlice < result.bodyFirstSlice || result.bodyLastSlice >= result.slices)
                return fail("malformed body line");
            bodySeen = true;
        } else if (key == "curve") {
            CurvePoint p;
            if (f.Count() != 5 || !f.Real(1, &p.at.x) || !f.Real(2, &p.at.y) || !f.Real(3, &p.normal.x)
                || !f.Real(4, &p.normal.y))
                return fail("malformed curve line");
            result.archCurve.push_back(p);
        } else if (key == "canal-line") {
            CanalLine line;
            line.name = std::string(f.Text(1));
            // Nine fields: keyword, name, radius and two points of three coordinates. Names must
            // be unique because canal-point finds its line by name alone.
            if (f.Count() != 9 || line.name.empty() || result.Line(line.name) || !f.Real(2, &line.lumenRadiusMm)
                || line.lumenRadiusMm < 0.0 || !f.Point(3, &line.marked[0]) || !f.Point(6, &line.marked[1]))
                return fail("malformed canal-line line");
            result.canalLines.push_back(std::move(line));
        } else if (key == "canal-point") {
            Point3 p;
            const std::string name(f.Text(1));
            if (f.Count() != 5 || !f.Point(2, &p))
                return fail("malformed canal-point line");
            // Searches directly instead of calling Line(), which returns a pointer to const and so
            // could not take the new point.
            auto line = std::find_if(result.canalLines.begin(), result.canalLines.end(),
                                     [&name](const CanalLine& l) { return l.name == name; });
            if (line == result.canalLines.end())
                return fail("canal-point before its canal-line");
            line->points.push_back(p);
        } else if (key == "bead") {
            Point3 p;
            if (f.Count() != 4 || !f.Point(1, &p))
                return fail("malformed bead line");
            result.beads.push_back(p);
        } else if (key == "filling") {
            FillingCentre filling;
            if (f.Count() != 5 || !f.Integer(1, &filling.tooth) || !IsToothNumber(filling.tooth)
                || !f.Point(2, &filling.centre))
                return fail("malformed filling line");
            result.fillings.push_back(filling);
        } else if (version >= 3 && key == "landmark") {
            Landmark landmark;
            landmark.name = std::string(f.Text(1));
            if (f.Count() != 5 || landmark.name.empty() || result.FindLandmark(landmark.name)
                || !f.Point(2, &landmark.at))
                return fail("malformed landmark line");
            result.landmarks.push_back(std::move(landmark));
        } else if (version >= 3 && key == "condyle-shape") {
            const int side = SideFromName(f.Text(1));
            CondyleShape shape;
            // The semi-axes must be strictly positive, while the fossa's joint space below may be
            // 0. A repeated line for one side replaces the earlier one in both records.
            if (f.Count() != 7 || side < 0 || !f.Real(2, &shape.ux) || !f.Real(3, &shape.uy) || !f.Real(4, &shape.a)
                || !f.Real(5, &shape.b) || !f.Real(6, &shape.c) || shape.a <= 0.0 || shape.b <= 0.0 || shape.c <= 0.0)
                return fail("malformed condyle-shape line");
            result.condyleShapes[side] = shape;
        } else if (version >= 3 && key == "fossa") {
            const int side = SideFromName(f.Text(1));
            Fossa fossa;
            if (f.Count() != 4 || side < 0 || !f.Real(2, &fossa.jointSpaceMm) || !f.Real(3, &fossa.roofZ)
                || fossa.jointSpaceMm < 0.0)
                return fail("malformed fossa line");
            result.fossae[side] = fossa;
        } else {
            return fail("unknown record \"" + std::string(key) + "\"");
        }
    }

    // Reached when the text ends early, an empty text included, so there is no line number to
    // report; the message names the first header line not found.
    if (headerDone < std::size(kHeader)) {
        SetError(error, "incomplete header: \"" + std::string(kHeader[headerDone]) + "\" missing");
        return false;
    }
    // Can only be decided after the last line, because the two condyle records may stand anywhere
    // among the others.
    if (condyleSeen[0] != condyleSeen[1]) {
        SetError(error, "only one condyle given");
        return false;
    }
    result.hasCondyles = condyleSeen[0];
    *truth = std::move(result);
    return true;
}

bool WriteGroundTruth(const GroundTruth& truth, const std::string& path, std::string* error)
{
    const std::string text = GroundTruthToText(truth);
    QSaveFile file(QFile::decodeName(path.c_str()));
    const auto size = static_cast<qint64>(text.size());
    // The steps run in order and stop at the first failure. QSaveFile replaces the target only in
    // commit(), so a failed open or a short write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size || !file.commit()) {
        SetError(error, "cannot write " + path + ": " + file.errorString().toStdString());
        return false;
    }
    return true;
}

bool ReadGroundTruth(const std::string& path, GroundTruth* truth, std::string* error)
{
    *truth = GroundTruth();
    std::error_code ec;
    // The overload with an error code reports a missing file through ec instead of throwing.
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        SetError(error, "cannot read " + path + ": " + ec.message());
        return false;
    }
    if (size > kMaxFileBytes) {
        SetError(error, path + " is too large for a ground-truth file");
        return false;
    }
    // Binary mode passes the bytes on unchanged; the parser deals with carriage returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, "cannot open " + path);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        SetError(error, "cannot read " + path);
        return false;
    }
    return GroundTruthFromText(text, truth, error);
}

} // namespace vx::studygen
