// SPDX-License-Identifier: MIT
#pragma once

// The one test for the x86-64 kernels and their intrinsics. Elsewhere
// (WebAssembly, aarch64) only the portable forms are compiled.
#if defined(__x86_64__)
#include <immintrin.h>
#define PENNOVAR_X86_64 1
#else
#define PENNOVAR_X86_64 0
#endif
