# The warnings every piece of our own code is built with, as errors. An
# INTERFACE target rather than global options, so that third-party code built
# beside ours (GoogleTest) keeps its own.
add_library(pelkor_warnings INTERFACE)
target_compile_options(pelkor_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> -Werror)
