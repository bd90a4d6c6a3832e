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

// The SSE2 forms also build for WebAssembly with its 128-bit vectors
// (-msimd128 -msse2), through the compiler's SSE2 header for that target.
#if PENNOVAR_X86_64
#define PENNOVAR_SSE2 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
#include <emmintrin.h>
#define PENNOVAR_SSE2 1
#else
#define PENNOVAR_SSE2 0
#endif
