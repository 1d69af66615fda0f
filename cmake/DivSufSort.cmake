# libdivsufsort (suffix arrays, for the packer's delta encoder), compiled here
# from the Debian source scripts/divsufsort.sh unpacks: four C files, built by
# each build with its own compiler, flags and sanitizers. Included by
# Libraries.cmake, which says who links it.
#
#   #include <divsufsort.h>
#   saint_t divsufsort(const sauchar_t *T, saidx_t *SA, saidx_t n);
#
# with 32-bit indices (saidx_t and saint_t are int32_t, sauchar_t uint8_t).
if(NOT "$ENV{PELKOR_DIVSUFSORT_DIR}" STREQUAL "")
  set(divsufsort_default "$ENV{PELKOR_DIVSUFSORT_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(divsufsort_default "$ENV{XDG_CACHE_HOME}/pelkorpatch/divsufsort")
else()
  set(divsufsort_default "$ENV{HOME}/.cache/pelkorpatch/divsufsort")
endif()
set(PELKOR_DIVSUFSORT_DIR "${divsufsort_default}" CACHE PATH "the libdivsufsort source of scripts/divsufsort.sh")

# divsufsort.h is made from the source's template as its own CMake build would
# for 32-bit indices, into the build folder; config.h's few answers are given
# as definitions instead.
function(pelkor_divsufsort_target)
  set(src ${PELKOR_DIVSUFSORT_DIR}/src)
  foreach(file VERSION include/divsufsort.h.cmake include/divsufsort_private.h
          lib/divsufsort.c lib/sssort.c lib/trsort.c lib/utils.c)
    if(NOT EXISTS ${src}/${file})
      message(FATAL_ERROR "${src}/${file} is missing: run scripts/divsufsort.sh (scripts/setup.sh does) or set PELKOR_DIVSUFSORT_DIR")
    endif()
  endforeach()
  file(STRINGS ${src}/VERSION version LIMIT_COUNT 1)

  set(W64BIT "")
  set(INCFILE "#include <inttypes.h>")
  set(DIVSUFSORT_IMPORT "")
  set(DIVSUFSORT_EXPORT "")
  set(SAUCHAR_TYPE uint8_t)
  set(SAINT32_TYPE int32_t)
  set(SAINDEX_TYPE int32_t)
  set(SAINT_PRId PRId32)
  set(SAINDEX_PRId PRId32)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/pelkor_divsufsort)
  configure_file(${src}/include/divsufsort.h.cmake ${include}/divsufsort.h @ONLY)

  add_library(pelkor_divsufsort STATIC
    ${src}/lib/divsufsort.c ${src}/lib/sssort.c ${src}/lib/trsort.c ${src}/lib/utils.c)
  target_include_directories(pelkor_divsufsort SYSTEM PUBLIC ${include})
  target_include_directories(pelkor_divsufsort SYSTEM PRIVATE ${src}/include)
  target_compile_definitions(pelkor_divsufsort PRIVATE
    HAVE_INTTYPES_H=1 HAVE_STDDEF_H=1 HAVE_STDLIB_H=1 HAVE_STRING_H=1 INLINE=inline
    PROJECT_VERSION_FULL="${version}")
endfunction()
pelkor_divsufsort_target()
