// The progress dialog as the real uninstall of the sample installation's
// newest version shows it while it replaces the installed files.
#pragma once

#include <QImage>

#include "winenv/qt_user_interface.h"

namespace rvputil {

// Runs the program's uninstall driver and engine on a private copy of the
// sample installation (its own machine folder, registry and drive C:) with
// the windowed interface `ui`, and returns the picture of dialog 136 taken
// as the engine turns to bin\fastpath.dll; a null image when the run never
// got there.
QImage picture_of_a_real_uninstall(winenv::QtUserInterface& ui);

}  // namespace rvputil
