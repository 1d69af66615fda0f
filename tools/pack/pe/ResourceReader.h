// Reads the resource directory of an executable into a tree whose leaves
// point into the executable's bytes: nothing but the directory is read.
#pragma once
#include "tools/pack/pe/PeImage.h"
#include "tools/pack/pe/ResourceTree.h"

namespace pack {

// Throws StubError when the directory is damaged. An image without a
// resource directory gives an empty tree.
ResourceTree ReadResources(const PeImage& image, const ByteSource& source);

}  // namespace pack
