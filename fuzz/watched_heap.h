// libvterm is not built with the sanitizers, so a write past one of its heap blocks would go unseen. The console
// fuzzer links a copy of libvterm whose calloc and free come here instead: each block gets guard bytes after it,
// checked when it is freed and whenever the fuzzer asks.
#pragma once

namespace kovrel::fuzz {

// Aborts, naming the block's size, when a guard byte of a live libvterm block has changed.
void checkWatchedHeap();

}  // namespace kovrel::fuzz
