#pragma once
#include <QByteArray>

namespace velicor::host {

// How the windows and the web pages draw.
enum class RenderPath {
    Gpu,       // OpenGL on a real graphics driver: Qt's and Chromium's defaults
    Software,  // OpenGL would be drawn by the CPU: Qt's own software renderer, no GPU process
    AsSet,     // the environment already names the scene graph's backend: left alone
};

// What the choice is made from, read from the environment and the device nodes.
struct RenderFacts {
    bool backendSet = false;       // QT_QUICK_BACKEND or QSG_RHI_BACKEND given
    bool softwareGlForced = false; // LIBGL_ALWAYS_SOFTWARE, or GALLIUM_DRIVER naming a CPU driver
    bool gpuDevice = false;        // a DRI render node or a vendor driver's device exists
};

RenderFacts readRenderFacts();

RenderPath chooseRenderPath(const RenderFacts& facts);

// Chromium switches for the path, appended to the webview's fixed ones.
QByteArray browserSwitchesFor(RenderPath path);

// Puts the choice in place; to be called before the application object exists.
void applyRenderPath(RenderPath path);

}  // namespace velicor::host
