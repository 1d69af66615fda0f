# End-to-end cases of applying the patch: every payload lands, or the folder stays
# as it was; the window keeps answering but takes no input while it writes.
# Included at the end of tests/e2e/CMakeLists.txt.

target_sources(e2e_driver PRIVATE driver/WriteSteps.cpp)

foreach(codepage 1252 932)
  e2e_test(apply_success_cp${codepage} apply-success.sh ${codepage})
endforeach()
