#pragma once
#include <QImage>

namespace velicor::host {

// The product logo rendered as an RGBA image of `size` × `size` (the tray
// and window icon use 512).
QImage logoImage(int size = 512);

}  // namespace velicor::host
