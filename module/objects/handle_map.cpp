// A crit-bit tree over 32-bit handles, in two arrays that grow
// geometrically: leaves (handle and head) and branches (a bit and two
// children).  Every branch tests a lower bit than the branch above it, so a
// walk from the root ends at a leaf within 32 steps; that leaf is the only
// one that can hold the handle looked for.
#include "objects/handle_map.h"

#include "filter/heap.h"

namespace emf {

// The leaf a walk for `handle` ends at (the map is not empty).
static uint32_t NearestLeaf(const LargeHandleMap &m, uint32_t handle) {
    uint32_t link = m.root;
    while ((link & kLeafLink) == 0) {
        const LargeHandleNode &n = m.nodes[link];
        link = n.child[(handle >> n.bit) & 1];
    }
    return link & ~kLeafLink;
}

uint32_t HandleMapFind(const LargeHandleMap &m, uint32_t handle) {
    if (m.leafCount == 0) return 0;
    const LargeHandleHead &leaf = m.leaves[NearestLeaf(m, handle)];
    return leaf.handle == handle ? leaf.head : 0;
}

bool HandleMapReserve(LargeHandleMap &m) {
    void *leaves = m.leaves;
    if (!MemReserve(&leaves, &m.leafCapacity, m.leafCount + 1, sizeof(LargeHandleHead),
                    kMaxObjectEntries))
        return false;
    m.leaves = static_cast<LargeHandleHead *>(leaves);
    void *nodes = m.nodes;
    if (!MemReserve(&nodes, &m.nodeCapacity, m.leafCount, sizeof(LargeHandleNode),
                    kMaxObjectEntries))
        return false;
    m.nodes = static_cast<LargeHandleNode *>(nodes);
    return true;
}

uint32_t &HandleMapEnter(LargeHandleMap &m, uint32_t handle) {
    if (m.leafCount == 0) {
        m.leaves[0] = {handle, 0};
        m.leafCount = 1;
        m.root = kLeafLink;
        return m.leaves[0].head;
    }
    LargeHandleHead &nearest = m.leaves[NearestLeaf(m, handle)];
    const uint32_t differ = nearest.handle ^ handle;
    if (differ == 0) return nearest.head;
    // The highest bit where the handle leaves the tree: its branch goes
    // below every branch on a higher bit along the handle's way.
    const uint32_t bit = 31 - uint32_t(__builtin_clz(differ));
    uint32_t *link = &m.root;
    while ((*link & kLeafLink) == 0 && m.nodes[*link].bit > bit) {
        LargeHandleNode &n = m.nodes[*link];
        link = &n.child[(handle >> n.bit) & 1];
    }
    const uint32_t leaf = m.leafCount++;
    const uint32_t node = leaf - 1; // one branch per leaf after the first
    const uint32_t side = (handle >> bit) & 1;
    m.leaves[leaf] = {handle, 0};
    m.nodes[node].bit = bit;
    m.nodes[node].child[side] = kLeafLink | leaf;
    m.nodes[node].child[side ^ 1] = *link;
    *link = node;
    return m.leaves[leaf].head;
}

void HandleMapRelease(LargeHandleMap &m) {
    MemRelease(m.leaves);
    MemRelease(m.nodes);
    m.leafCount = m.leafCapacity = m.nodeCapacity = 0;
}

} // namespace emf
