// The method tables of the two AVX-512 builds, on the instructions and on
// their model: the same names, so that a test or benchmark can set one
// beside the other. The methods themselves are instances of the one kernel
// body of avx512_kernels.h.
#include "arith/avx512.h"
#include "arith/mulmod_methods.h"

#define AVX512_METHODS(ns, op, prefix)                                                                   \
  {ns::mulmod_method<ns::op, 1>, prefix "/8", 8}, {ns::mulmod_method<ns::op, 2>, prefix "/16", 16},     \
      {ns::mulmod_method<ns::op, 4>, prefix "/32", 32}, {ns::mulmod_method<ns::op, 8>, prefix "/64", 64}

const mulmod_method avx512_mulmod_methods[] = {AVX512_METHODS(avx512_ifma, mont1_by, "avx512"), SSE2_METHODS,
                                               GEN_METHODS};
const mulmod_method avx512w_mulmod_methods[] = {AVX512_METHODS(avx512_ifma, shoup_by, "avx512w"), SSE2_METHODS,
                                                GEN_METHODS};
const mulmod_method avx512_model_mulmod_methods[] = {AVX512_METHODS(avx512_model, mont1_by, "avx512"),
                                                     SSE2_METHODS, GEN_METHODS};
const mulmod_method avx512w_model_mulmod_methods[] = {AVX512_METHODS(avx512_model, shoup_by, "avx512w"),
                                                      SSE2_METHODS, GEN_METHODS};
const uint32_t avx512_mulmod_method_count = sizeof avx512_mulmod_methods / sizeof avx512_mulmod_methods[0];
static_assert(sizeof avx512w_mulmod_methods == sizeof avx512_mulmod_methods &&
              sizeof avx512_model_mulmod_methods == sizeof avx512_mulmod_methods &&
              sizeof avx512w_model_mulmod_methods == sizeof avx512_mulmod_methods);
