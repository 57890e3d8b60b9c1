// Internal to the 'S' driver and its tests: the choice of resolver.
#pragma once

namespace lvd {

// true: resolve paths by the component walk that kernels without openat2 get, even where
// openat2 exists (so tests cover both); false: openat2 when the kernel has it.
void fs_stdio_force_walk(bool on);

}  // namespace lvd
