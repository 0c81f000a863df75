#pragma once
// Which scene graph renderer the window uses. Without a GPU, OpenGL runs in a software rasterizer
// (llvmpipe, softpipe) that costs more memory and time than Qt Quick's own software renderer, and
// draws these flat screens no better.

#include <QProcessEnvironment>
#include <QStringList>

namespace wavorly {

// True when Qt Quick's software renderer should draw: nobody chose a renderer (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) and OpenGL would be a software rasterizer (LIBGL_ALWAYS_SOFTWARE, or no GPU render
// node among `renderNodes`, the entries of /dev/dri).
bool preferSoftwareRenderer(const QProcessEnvironment &environment, const QStringList &renderNodes);

// Applies the choice for this machine; before the first window.
void chooseRenderer();

} // namespace wavorly
