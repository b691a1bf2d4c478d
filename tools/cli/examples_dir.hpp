// Where the tool finds its bundled example, relative to its own executable.
#pragma once

#include <string>

namespace lesion::cli {

// The folder holding the bundled example's manifest.csv: in an installed tree
// <bindir>/../share/lesion-contour/examples (the relative path is fixed when
// the tool is configured), in a build tree the copy beside the executable,
// examples/. The first that holds a manifest wins; with neither, the
// installed place, so that the error names where the example belongs.
// `argv0` is used only where the system cannot say where the executable is.
std::string BundledExamplesDir(const char* argv0);

}  // namespace lesion::cli
