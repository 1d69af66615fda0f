# Where scripts/zstd.sh keeps Debian's libzstd source and its builds, and the
# pelkor_zstd target (included by Libraries.cmake, which says who gets which).
if(NOT "$ENV{PELKOR_ZSTD_DIR}" STREQUAL "")
  set(zstd_default "$ENV{PELKOR_ZSTD_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(zstd_default "$ENV{XDG_CACHE_HOME}/pelkorpatch/zstd")
else()
  set(zstd_default "$ENV{HOME}/.cache/pelkorpatch/zstd")
endif()
set(PELKOR_ZSTD_DIR "${zstd_default}" CACHE PATH "the libzstd source and builds of scripts/zstd.sh")

# libzstd, linked statically everywhere. Linux: Debian's own (libzstd-dev).
# Windows: the two builds scripts/zstd.sh makes of Debian's source, one that
# only decodes (the installer's) and one that compresses too (the packer's);
# which one a program gets is chosen by a property of the program itself, so
# that a library shared by both (pelkor_payload) names no build of its own.
add_library(pelkor_zstd INTERFACE)
if(PELKOR_BACKEND STREQUAL "win32")
  set(pelkor_zstd_decoder ${PELKOR_ZSTD_DIR}/${CMAKE_SYSTEM_PROCESSOR}-decoder/libzstd.a)
  set(pelkor_zstd_full ${PELKOR_ZSTD_DIR}/${CMAKE_SYSTEM_PROCESSOR}-full/libzstd.a)
  foreach(lib ${pelkor_zstd_decoder} ${pelkor_zstd_full} ${PELKOR_ZSTD_DIR}/include/zstd.h)
    if(NOT EXISTS ${lib})
      message(FATAL_ERROR "${lib} is missing: run scripts/zstd.sh (scripts/setup.sh does) or set PELKOR_ZSTD_DIR")
    endif()
  endforeach()
  target_include_directories(pelkor_zstd SYSTEM INTERFACE ${PELKOR_ZSTD_DIR}/include)
  target_link_libraries(pelkor_zstd INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:PELKOR_ZSTD_COMPRESSION>>,${pelkor_zstd_full},${pelkor_zstd_decoder}>")
else()
  find_library(PELKOR_ZSTD_LIBRARY NAMES libzstd.a REQUIRED)
  find_path(PELKOR_ZSTD_INCLUDE zstd.h REQUIRED)
  target_include_directories(pelkor_zstd SYSTEM INTERFACE ${PELKOR_ZSTD_INCLUDE})
  target_link_libraries(pelkor_zstd INTERFACE ${PELKOR_ZSTD_LIBRARY})
endif()

