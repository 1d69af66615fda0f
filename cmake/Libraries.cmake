# The libraries of the installer and the packer. The main build and the fuzz
# project (tests/fuzz) both include this file, so every source is compiled
# into one library, defined once.
#
#   pelkor_text      the portable pieces the installer and the packer share:
#                    string functions, string lists and streams, the bitmap file
#                    format, the script reader, the rules for output file
#                    names, CRC-32, SHA-256 and the payload record
#   pelkor_payload   the decoder of compressed payloads and deltas, over zstd
#                    and the LZMA SDK's x86 branch converter (pelkor_bcj)
#   pelkor_zstd      libzstd: the installer gets a build that only decodes,
#                    a program with the PELKOR_ZSTD_COMPRESSION property (the
#                    packer, its tests) one that compresses too
#   pelkor_platform  the rest of the platform layer: the portable code and the
#                    backend that implements its headers, win32/ or sim/ as
#                    PELKOR_BACKEND says (the two call each other, so they are
#                    one library)
#   pelkor_engine    applying a patch to a folder: plan, journal, staging,
#                    swap and recovery (app/engine/), over the platform's file
#                    operations and the payload decoder
#   pelkor_logic     the installer: app/ package/ locator/ support/ runtime/,
#                    which calls the platform and the engine; the platform
#                    calls it back only through the handlers a form is given
#   pelkor_packlib   the packer but its entry: tools/pack/ with os/posix/ or
#                    os/win32/, over libdivsufsort (pelkor_divsufsort)
#
# The including project sets PELKOR_BACKEND, may set PELKOR_VERSION (shown by
# the packer), and defines the INTERFACE targets pelkor_warnings and pelkor_cp932.
foreach(needed pelkor_warnings pelkor_cp932)
  if(NOT TARGET ${needed})
    message(FATAL_ERROR "Libraries.cmake: define ${needed} before including it")
  endif()
endforeach()
if(NOT PELKOR_BACKEND MATCHES "^(win32|sim)$")
  message(FATAL_ERROR "Libraries.cmake: PELKOR_BACKEND must be win32 or sim, not '${PELKOR_BACKEND}'")
endif()
get_filename_component(pelkor_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Named one by one: they are picked out of two folders whose other sources
# belong to the platform and the logic. The installer's code, so its literals
# are code page 932 texts; the packer hands these pieces its scripts already
# converted to code page 932.
set(pelkor_text_sources
  ${pelkor_root}/platform/SysUtils.cpp
  ${pelkor_root}/platform/Classes.cpp
  ${pelkor_root}/platform/BitmapFile.cpp
  ${pelkor_root}/platform/Crc32.cpp
  ${pelkor_root}/platform/Sha256.cpp
  ${pelkor_root}/package/Ttinycnf.cpp
  ${pelkor_root}/package/EntryName.cpp
  ${pelkor_root}/package/payload/PayloadSums.cpp
  ${pelkor_root}/package/payload/PayloadStorage.cpp
  ${pelkor_root}/package/UpdateScript.cpp)
add_library(pelkor_text STATIC ${pelkor_text_sources})
target_include_directories(pelkor_text PUBLIC ${pelkor_root})
target_link_libraries(pelkor_text PRIVATE pelkor_warnings pelkor_cp932)

# libzstd (cmake/Zstd.cmake), unless the including project brings its own.
if(NOT TARGET pelkor_zstd)
  include(${CMAKE_CURRENT_LIST_DIR}/Zstd.cmake)
endif()
# libdivsufsort (cmake/DivSufSort.cmake) and the LZMA SDK's branch converter
# (cmake/LzmaSdk.cmake): a few C files each, compiled here with every build's
# own flags and sanitizers.
include(${CMAKE_CURRENT_LIST_DIR}/DivSufSort.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LzmaSdk.cmake)

set(pelkor_payload_sources ${pelkor_root}/package/payload/PayloadDecoder.cpp ${pelkor_root}/package/payload/DiffDecoder.cpp
  ${pelkor_root}/package/payload/BranchFilter.cpp)
add_library(pelkor_payload STATIC ${pelkor_payload_sources})
target_link_libraries(pelkor_payload PUBLIC pelkor_text pelkor_zstd pelkor_bcj PRIVATE pelkor_warnings)

file(GLOB pelkor_platform_sources CONFIGURE_DEPENDS
  ${pelkor_root}/platform/*.cpp ${pelkor_root}/platform/${PELKOR_BACKEND}/*.cpp)
list(REMOVE_ITEM pelkor_platform_sources ${pelkor_text_sources})
add_library(pelkor_platform STATIC ${pelkor_platform_sources})
target_link_libraries(pelkor_platform PUBLIC pelkor_text PRIVATE pelkor_warnings pelkor_cp932)
if(PELKOR_BACKEND STREQUAL "win32")
  target_link_libraries(pelkor_platform PUBLIC comctl32 ole32 shell32 uuid gdi32 user32)
endif()

file(GLOB pelkor_engine_sources CONFIGURE_DEPENDS ${pelkor_root}/app/engine/*.cpp)
add_library(pelkor_engine STATIC ${pelkor_engine_sources})
target_link_libraries(pelkor_engine PUBLIC pelkor_platform pelkor_payload PRIVATE pelkor_warnings pelkor_cp932)

file(GLOB pelkor_logic_sources CONFIGURE_DEPENDS
  ${pelkor_root}/app/*.cpp ${pelkor_root}/package/*.cpp ${pelkor_root}/locator/*.cpp
  ${pelkor_root}/support/*.cpp ${pelkor_root}/runtime/*.cpp)
list(REMOVE_ITEM pelkor_logic_sources ${pelkor_text_sources} ${pelkor_payload_sources})
# The program's entry PelkorMain is part of the installer program, not of the
# library the tests link.
set(pelkor_entry_sources ${pelkor_root}/app/PelkorMain.cpp)
list(REMOVE_ITEM pelkor_logic_sources ${pelkor_entry_sources})
add_library(pelkor_logic STATIC ${pelkor_logic_sources})
target_link_libraries(pelkor_logic PUBLIC pelkor_engine pelkor_platform pelkor_payload PRIVATE pelkor_warnings pelkor_cp932)

# The packer's folders: the command line (cli/), the package folder and its
# checks (package/), the encoding of payloads (payload/), the installer's
# executable (pe/) and the files of the operating system (os/, whose posix/ or
# win32/ is taken below).
file(GLOB pelkor_pack_sources CONFIGURE_DEPENDS
  ${pelkor_root}/tools/pack/cli/*.cpp ${pelkor_root}/tools/pack/package/*.cpp
  ${pelkor_root}/tools/pack/payload/*.cpp ${pelkor_root}/tools/pack/pe/*.cpp
  ${pelkor_root}/tools/pack/os/*.cpp)
list(REMOVE_ITEM pelkor_pack_sources ${pelkor_root}/tools/pack/cli/main.cpp)
if(WIN32)
  file(GLOB pelkor_pack_os_sources CONFIGURE_DEPENDS ${pelkor_root}/tools/pack/os/win32/*.cpp)
else()
  file(GLOB pelkor_pack_os_sources CONFIGURE_DEPENDS ${pelkor_root}/tools/pack/os/posix/*.cpp)
endif()
# The installer's engine on the simulated machine, for the packer's proof that
# an installer turns the old version into the new one (tools/pack/package/PlanCheck.h).
# The native build's engine and platform are those already; a Windows build
# compiles them once more against the simulated files.
if(PELKOR_BACKEND STREQUAL "sim")
  add_library(pelkor_plan_engine INTERFACE)
  target_link_libraries(pelkor_plan_engine INTERFACE pelkor_engine pelkor_platform)
else()
  add_library(pelkor_plan_engine STATIC ${pelkor_engine_sources}
    ${pelkor_root}/platform/Exceptions.cpp ${pelkor_root}/platform/sim/SimFileSystem.cpp
    ${pelkor_root}/platform/sim/SimFileOps.cpp ${pelkor_root}/platform/sim/SimFlushBatch.cpp)
  target_link_libraries(pelkor_plan_engine PUBLIC pelkor_text pelkor_payload PRIVATE pelkor_warnings pelkor_cp932)
endif()
add_library(pelkor_packlib STATIC ${pelkor_pack_sources} ${pelkor_pack_os_sources})
target_link_libraries(pelkor_packlib PUBLIC pelkor_text pelkor_payload pelkor_plan_engine pelkor_divsufsort
  PRIVATE pelkor_warnings)
if(PELKOR_VERSION)
  target_compile_definitions(pelkor_packlib PRIVATE PELKOR_VERSION="${PELKOR_VERSION}")
endif()
if(WIN32)
  target_link_libraries(pelkor_packlib PUBLIC shell32)
endif()
