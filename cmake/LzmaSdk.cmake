# The LZMA SDK's x86 branch converter (BCJ), compiled here from the C files of
# the Debian 7zip source scripts/lzma-sdk.sh unpacks (7-Zip 26.01), by each
# build with its own compiler, flags and sanitizers. Included by
# Libraries.cmake, which says who links it.
#
#   #include "Bra.h"
#   Byte *z7_BranchConvSt_X86_Enc(Byte *data, SizeT size, UInt32 pc, UInt32 *state);
#   Byte *z7_BranchConvSt_X86_Dec(Byte *data, SizeT size, UInt32 pc, UInt32 *state);
#
# (*state starts at Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL; Bra.h says the rest.)
# Outside Windows, Bra.h's 7zTypes.h also defines Windows' names (DWORD, UINT,
# LONG, HRESULT as typedefs; TEXT(), FILE_ATTRIBUTE_* and some ERROR_* as
# macros): include it in a .cpp of ours, never in a header of ours.
if(NOT "$ENV{PELKOR_LZMA_SDK_DIR}" STREQUAL "")
  set(lzma_sdk_default "$ENV{PELKOR_LZMA_SDK_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(lzma_sdk_default "$ENV{XDG_CACHE_HOME}/pelkorpatch/lzma-sdk")
else()
  set(lzma_sdk_default "$ENV{HOME}/.cache/pelkorpatch/lzma-sdk")
endif()
set(PELKOR_LZMA_SDK_DIR "${lzma_sdk_default}" CACHE PATH "the 7-Zip source of scripts/lzma-sdk.sh")

# Those who link it see only the headers they call, copied into the build
# folder: C/ itself holds some fifty, Sha256.h, Threads.h and Alloc.h among
# them, which are not to answer an #include of ours. The SDK's LZMA decoder,
# when wanted, is one more library of the same kind: C/LzmaDec.c, with
# LzmaDec.h added to the headers below.
function(pelkor_lzma_sdk_target)
  set(c ${PELKOR_LZMA_SDK_DIR}/src/C)
  set(headers Bra.h 7zTypes.h)
  foreach(file Bra86.c Precomp.h Compiler.h CpuArch.h ${headers})
    if(NOT EXISTS ${c}/${file})
      message(FATAL_ERROR "${c}/${file} is missing: run scripts/lzma-sdk.sh (scripts/setup.sh does) or set PELKOR_LZMA_SDK_DIR")
    endif()
  endforeach()
  set(include ${CMAKE_CURRENT_BINARY_DIR}/pelkor_lzma_sdk)
  foreach(header ${headers})
    configure_file(${c}/${header} ${include}/${header} COPYONLY)
  endforeach()

  add_library(pelkor_bcj STATIC ${c}/Bra86.c)
  target_include_directories(pelkor_bcj SYSTEM PUBLIC ${include})
  target_include_directories(pelkor_bcj SYSTEM PRIVATE ${c})
  # On x86 and x86_64 the SDK reads and writes 32-bit words at any address
  # (CpuArch.h's GetUi32 and SetUi32, by design); UBSan's alignment check
  # would stop every sanitized build (native-asan, the fuzz targets) at the
  # first such word. Its other checks, and AddressSanitizer's, stay on.
  target_compile_options(pelkor_bcj PRIVATE -fno-sanitize=alignment)
endfunction()
pelkor_lzma_sdk_target()
