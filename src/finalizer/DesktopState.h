// Removal of the application's per-user state (preferences, caches and, when the user
// asked, its data) from its XDG places after the bundle went to the Trash.
// Runs on the finalizer's only thread; stateless.
#pragma once

#include "platform/XdgPlaces.h"

namespace pellora {

// Deletes each existing path of UninstallFinalization::desktopPaths(places, deleteData), in
// order. The first deletion that fails ends the removal with its error; later paths are
// left alone.
void removeDesktopState(const XdgPlaces& places, bool deleteData);

}  // namespace pellora
