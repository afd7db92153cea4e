#include "host/render_path.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace velicor::host {

namespace {

bool envSet(const char* name) { return !qEnvironmentVariableIsEmpty(name); }

bool truthy(const char* name) {
    const QByteArray v = qgetenv(name).trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false";
}

}  // namespace

RenderFacts readRenderFacts() {
    RenderFacts f;
    f.backendSet = envSet("QT_QUICK_BACKEND") || envSet("QSG_RHI_BACKEND");
    const QByteArray gallium = qgetenv("GALLIUM_DRIVER").trimmed().toLower();
    f.softwareGlForced = truthy("LIBGL_ALWAYS_SOFTWARE") || gallium == "llvmpipe" || gallium == "softpipe" ||
                         gallium == "swr";
#if defined(Q_OS_LINUX)
    // Without a render node (or the vendor driver's device) Mesa can only
    // draw on the CPU. Looking costs nothing, where creating a context to
    // read its renderer name would load the whole GL stack into the process.
    const QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    f.gpuDevice = !nodes.isEmpty() || QFileInfo::exists(QStringLiteral("/dev/nvidia0"));
#else
    f.gpuDevice = true;
#endif
    return f;
}

RenderPath chooseRenderPath(const RenderFacts& facts) {
    if (facts.backendSet) return RenderPath::AsSet;
    if (facts.softwareGlForced || !facts.gpuDevice) return RenderPath::Software;
    return RenderPath::Gpu;
}

QByteArray browserSwitchesFor(RenderPath path) {
    // One renderer process holds both pages (the main window and the
    // overlay): they are our own, from our own scheme. The audio service runs
    // inside the browser process instead of a process of its own. Each saves
    // a process's worth of memory.
    QByteArray s = "--renderer-process-limit=1 --disable-features=AudioServiceOutOfProcess";
    // With GL on the CPU a GPU process only adds a copy of the GL stack and a
    // round trip per frame; Chromium composites in software instead.
    if (path == RenderPath::Software) s += " --disable-gpu --disable-gpu-compositing";
    return s;
}

void applyRenderPath(RenderPath path) {
    // Qt's own software scene graph draws the web view's frames without
    // loading the software OpenGL driver into the host.
    if (path == RenderPath::Software) qputenv("QT_QUICK_BACKEND", "software");
}

}  // namespace velicor::host
