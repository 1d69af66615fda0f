// Lays out a resource section: the directory tables, the data entries and
// the name strings in one block, then every resource's bytes. The block is
// built in memory; the bytes are copied by the caller from their sources.
//
//   +0           root directory (types), then one directory per type
//                (names), then one per name (languages), breadth first
//   ...          a 16-byte data entry per resource: RVA, size, code page
//   ...          names: a 16-bit length and the UTF-16 code units
//   aligned 8    each resource's bytes, each starting on an 8-byte boundary
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/pe/ResourceTree.h"

namespace pack {

struct ResourceSectionLayout {
  std::string directory;  // the block at the section's start
  struct Placement {
    uint64_t offset;  // from the section's start
    const ResourceData* data;
  };
  std::vector<Placement> data;  // in increasing offset
  uint64_t size = 0;            // the section's content, unpadded
};

// sectionRva is where the section will be mapped: the data entries hold RVAs.
// The layout points into tree, which must outlive it.
ResourceSectionLayout LayOutResources(const ResourceTree& tree, uint32_t sectionRva);

}  // namespace pack
