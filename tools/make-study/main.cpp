// make-study: writes a synthetic study in the maker's format (by default the head phantom, 320 x 320 x 180 voxels of
// 0.5 mm, JPEG lossless) below an image root and prints the study folder. See MakeStudyUsage for the options.
#include "tools/studygen/StudyWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(vx::studygen::MakeStudyUsage().toUtf8().constData(), stdout);
        return 0;
    }
    // Announces the finished study to the image root's database master, as the acquisition computer does.
    const bool addMessage = arguments.removeAll(QStringLiteral("--add-message")) > 0;
    vx::studygen::StudySpec spec;
    QString imageRoot;
    QString error;
    if (!vx::studygen::ParseMakeStudyArguments(arguments, &spec, &imageRoot, &error)) {
        std::fprintf(stderr, "make-study: %s\n%s", error.toUtf8().constData(),
                     vx::studygen::MakeStudyUsage().toUtf8().constData());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    vx::studygen::WrittenStudy written;
    const QString folder = vx::studygen::WriteStudy(spec, imageRoot, &written);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "make-study: %s\n", written.error.toUtf8().constData());
        return 1;
    }
    std::printf("%s\n", folder.toUtf8().constData());
    if (addMessage) {
        if (!vx::studygen::PostAddMessage(spec, written, imageRoot)) {
            std::fprintf(stderr, "make-study: the ADD message could not be written below %s\n",
                         imageRoot.toUtf8().constData());
            return 1;
        }
    }
    if (arguments.contains(QStringLiteral("--timing"))) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("make-study %dx%dx%d: %.1f ms\n", spec.phantom.columns, spec.phantom.rows, spec.phantom.slices, ms);
    }
    return 0;
}
