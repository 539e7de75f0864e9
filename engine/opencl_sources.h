// The kernels' source, compiled into the program from engine/opencl/*.cl
// (CMake writes the definitions): the program a device builds is the
// prelude, the layout, the arithmetic and the search, in that order.
#pragma once

extern const char *const opencl_prelude_source;
extern const char *const opencl_layout_source;
extern const char *const opencl_mulmod_source;
extern const char *const opencl_search_source;
