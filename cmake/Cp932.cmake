# The installer's narrow string literals are code page 932 texts: the window,
# the messages and the script keys are compared and shown as such bytes. Only
# the installer's code, and the tests that compare against its texts, take
# this; the packer works in UTF-8 and converts at its edges.
add_library(pelkor_cp932 INTERFACE)
target_compile_options(pelkor_cp932 INTERFACE -fexec-charset=CP932 -finput-charset=UTF-8)
