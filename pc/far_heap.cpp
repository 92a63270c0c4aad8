// The far heap of the C run-time: first fit over an arena of the 1 MB space, whole
// paragraphs, blocks split on allocation and merged with free neighbours on release,
// handed out as real segment:offset pointers.  The heap is a record of the machine.
#include "pc/internal/machine.h"
#include "pc/internal/trace.h"

namespace pc {
namespace {

FarHeap& heap() {
    return core::machine().heap;
}

}  // namespace

namespace core {

void reset_far_heap(const MachineConfig& c) {
    FarHeap& h = heap();
    h = FarHeap{};
    uint32_t size = c.heap_end > c.heap_start ? c.heap_end - c.heap_start : 0;
    h.blocks[0] = HeapBlock{c.heap_start, size & ~15u, false};
    h.count = 1;
}

}  // namespace core

FarPtr far_malloc(uint32_t bytes) {
    if (bytes == 0)
        return FarPtr{};
    FarHeap& h = heap();
    uint32_t size = (bytes + 15) & ~15u;
    for (int i = 0; i < h.count; ++i) {
        HeapBlock& b = h.blocks[i];
        if (b.used || b.size < size)
            continue;
        if (b.size > size && h.count >= kMaxHeapBlocks)
            core::table_full("far heap blocks", kMaxHeapBlocks);  // the block goes whole
        if (b.size > size && h.count < kMaxHeapBlocks) {
            for (int j = h.count; j > i + 1; --j)
                h.blocks[j] = h.blocks[j - 1];
            h.blocks[i + 1] = HeapBlock{b.start + size, b.size - size, false};
            ++h.count;
            b.size = size;
        }
        b.used = true;
        return far_from_linear(b.start);
    }
    return FarPtr{};
}

void far_free(FarPtr block) {
    FarHeap& h = heap();
    uint32_t at = block.linear();
    for (int i = 0; i < h.count; ++i) {
        if (h.blocks[i].start != at || !h.blocks[i].used)
            continue;
        h.blocks[i].used = false;
        // Merge with free neighbours.
        if (i + 1 < h.count && !h.blocks[i + 1].used) {
            h.blocks[i].size += h.blocks[i + 1].size;
            for (int j = i + 1; j + 1 < h.count; ++j)
                h.blocks[j] = h.blocks[j + 1];
            --h.count;
        }
        if (i > 0 && !h.blocks[i - 1].used) {
            h.blocks[i - 1].size += h.blocks[i].size;
            for (int j = i; j + 1 < h.count; ++j)
                h.blocks[j] = h.blocks[j + 1];
            --h.count;
        }
        return;
    }
}

uint32_t far_heap_free_bytes() {
    const FarHeap& h = heap();
    uint32_t total = 0;
    for (int i = 0; i < h.count; ++i) {
        if (!h.blocks[i].used)
            total += h.blocks[i].size;
    }
    return total;
}

}  // namespace pc
