// The engine's tracked heap: every block is linked into one list headed by
// the newest block, so that destroying the engine frees whatever is still
// allocated, also after a run was stopped half-way.

#include <cstdlib>
#include <cstring>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Callers get an address this far past what malloc returned, so it suits any type only while the
// header's size is a multiple of the strictest alignment.
constexpr std::size_t header_size = sizeof(tracked_block);

tracked_block* header_of(void* pointer) {
  return reinterpret_cast<tracked_block*>(static_cast<char*>(pointer) - header_size);
}

void* user_area(tracked_block* block) {
  return reinterpret_cast<char*>(block) + header_size;
}

}  // namespace

void* Kestrim::engine_malloc(std::size_t size) {
  // Without this check the sum below would wrap to a tiny allocation.
  if (size > SIZE_MAX - header_size) return nullptr;
  auto* block = static_cast<tracked_block*>(std::malloc(size + header_size));
  if (block == nullptr) return nullptr;
  block->newer = nullptr;
  block->older = heap_head;
  block->block_size = size + header_size;
  if (heap_head != nullptr) heap_head->newer = block;
  heap_head = block;
  return user_area(block);
}

void* Kestrim::engine_calloc(std::size_t count, std::size_t size) {
  // Dividing tests the product without computing it, with room left for the header. A zero size
  // skips the division and yields a header-only block, not null.
  if (size != 0 && count > (SIZE_MAX - header_size) / size) return nullptr;
  void* pointer = engine_malloc(count * size);
  if (pointer != nullptr) std::memset(pointer, 0, count * size);
  return pointer;
}

void* Kestrim::engine_realloc(void* pointer, std::size_t size) {
  if (pointer == nullptr) return engine_malloc(size);
  // Size 0 does not free: the block shrinks to its header and stays linked.
  if (size > SIZE_MAX - header_size) return nullptr;
  tracked_block* old_block = header_of(pointer);
  auto* block = static_cast<tracked_block*>(std::realloc(old_block, size + header_size));
  if (block == nullptr) return nullptr;  // the old block stays valid and linked
  block->block_size = size + header_size;
  // realloc carries the links along but may move the block, so both neighbours, or the head, must
  // be pointed at the new address.
  if (block->older != nullptr) block->older->newer = block;
  if (block->newer != nullptr)
    block->newer->older = block;
  else
    heap_head = block;
  return user_area(block);
}

void Kestrim::engine_free(void* pointer) {
  if (pointer == nullptr) return;
  tracked_block* block = header_of(pointer);
  // A null newer link marks the head of the list.
  if (block->newer != nullptr)
    block->newer->older = block->older;
  else
    heap_head = block->older;
  if (block->older != nullptr) block->older->newer = block->newer;
  std::free(block);
}

void Kestrim::free_all_tracked() {
  while (heap_head != nullptr) {
    // Read before the free, since the link lives inside the block.
    tracked_block* older = heap_head->older;
    std::free(heap_head);
    heap_head = older;
  }
}

// The null result lets a caller free and clear a pointer in one assignment.
void* Kestrim::free_if_set(void* block) {
  if (block != nullptr) engine_free(block);
  return nullptr;
}

}  // namespace kestrim
