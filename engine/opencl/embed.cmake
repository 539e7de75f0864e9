# Writes OUT, a C++ file that holds each file of FILES (names in DIR,
# without the .cl) as a string constant opencl_<name>_source, for the
# program the device builds at run time.
set(text "// Generated from engine/opencl/*.cl by engine/opencl/embed.cmake.\n#include \"engine/opencl_sources.h\"\n")
foreach(name ${FILES})
  file(READ ${DIR}/${name}.cl body)
  string(APPEND text "extern const char *const opencl_${name}_source = R\"tervin_cl(${body})tervin_cl\";\n")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
