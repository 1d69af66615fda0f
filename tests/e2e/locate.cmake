# End-to-end cases of finding the product: target directory detection through the
# Programs-menu shortcuts, and the folder browser behind the word "ここ".
# Included at the end of tests/e2e/CMakeLists.txt.

# A script without "*LinkPath", which the packer refuses: the field starts empty.
e2e_linked_installer(no-linkpath)

foreach(codepage 1252 932)
  e2e_test(browse_choose_cp${codepage} browse-choose.sh ${codepage})
  e2e_test(browse_empty_cp${codepage} browse-empty.sh ${codepage})
  e2e_test(detect_found_cp${codepage} detect-found.sh ${codepage})
  e2e_test(detect_missing_cp${codepage} detect-missing.sh ${codepage})
endforeach()
