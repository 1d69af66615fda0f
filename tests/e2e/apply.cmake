# End-to-end cases of applying the patch: every payload lands, or the folder stays
# as it was; the window keeps answering but takes no input while it writes.
# Included at the end of tests/e2e/CMakeLists.txt.

# Installers with packages that the packer refuses on purpose (a payload left out,
# an output name that Windows refuses or that the installer keeps for its own
# files, no "*LinkPath"), linked like
# e2e_linked_installer but from a resource script written here: a payload file is
# named for its number, so no file with a name Windows refuses enters the tree.
#   apply_linked_installer(NAME SCRIPT PAYLOAD...)
# SCRIPT is ASCII (written with CR LF); the PAYLOADs are texts in entry order, "-"
# for an entry that gets no resource.
set(apply_packages_dir ${CMAKE_CURRENT_BINARY_DIR}/apply-packages)

function(apply_linked_installer name script)
  set(dir ${apply_packages_dir}/${name})
  file(CONFIGURE OUTPUT ${dir}/script.txt CONTENT "${script}" @ONLY NEWLINE_STYLE CRLF)
  set(rc "LANGUAGE 0, 0\nRESOURCE_SCRIPT TEXT \"${dir}/script.txt\"\nRESOURCE_BACKGROUND BMP \"${e2e_default_background}\"\n")
  set(inputs ${dir}/script.txt ${e2e_default_background})
  set(n 0)
  foreach(payload IN LISTS ARGN)
    if(NOT payload STREQUAL "-")
      file(CONFIGURE OUTPUT ${dir}/payload${n}.bin CONTENT "${payload}" @ONLY)
      string(APPEND rc "RESOURCE_FILE${n} BIN \"${dir}/payload${n}.bin\"\n")
      list(APPEND inputs ${dir}/payload${n}.bin)
    endif()
    math(EXPR n "${n} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/package.rc CONTENT "${rc}" @ONLY)
  set_source_files_properties(${dir}/package.rc PROPERTIES OBJECT_DEPENDS "${inputs}")

  get_target_property(libraries pelkorPatch LINK_LIBRARIES)
  add_executable(e2e_installer_${name} WIN32 $<TARGET_OBJECTS:pelkorPatch> ${dir}/package.rc)
  target_link_libraries(e2e_installer_${name} PRIVATE ${libraries})
  set_target_properties(e2e_installer_${name} PROPERTIES
    OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${e2e_installers_dir} LINKER_LANGUAGE CXX)
  add_dependencies(e2e_installer_${name} pelkorPatch)
endfunction()

# The cases find the product through this shortcut (apply-common.sh, APPLY_LINK).
set(apply_linked_header "*PatchType\n\t1\n\n*LinkPath\n\tpelkor-e2e\\apply-linked.lnk\n\n*Caption\n\tlinked\n\n")
apply_linked_installer(apply-missing-payload
  "${apply_linked_header}%OutFiles\n\ta.dat\n\tb.dat\n\tc.dat\n%%\n" "new a" "new b" -)
apply_linked_installer(apply-invalid-name
  "${apply_linked_header}%OutFiles\n\ta.dat\n\tb.dat\n\tbad?name.dat\n%%\n" "new a" "new b" "new c")
apply_linked_installer(apply-own-journal
  "${apply_linked_header}%OutFiles\n\ta.dat\n\tb.dat\n\t~pelkor.journal\n%%\n" "new a" "new b" "new c")
apply_linked_installer(apply-own-old
  "${apply_linked_header}%OutFiles\n\ta.dat\n\tb.dat\n\t~PELKOR00000001-0.old\n%%\n" "new a" "new b" "new c")
apply_linked_installer(apply-empty-field
  "*PatchType\n\t1\n\n*Caption\n\tno LinkPath\n\n%OutFiles\n\tupdate.dat\n\n\tdata\\sub.dat\n%%\n"
  "update from the working folder" - "sub-folder of the working folder")

foreach(codepage 1252 932)
  e2e_test(apply_success_cp${codepage} apply-success.sh ${codepage})
endforeach()
# Compression is the same under either code page: the one of the Japanese users.
e2e_test(apply_compressed_cp932 apply-compressed.sh 932)
e2e_test(apply_compressed_kill_cp932 apply-compressed-kill.sh 932)

foreach(fault missing-payload missing-folder read-only held-open held-open-late disk-full invalid-name
    own-journal own-old)
  string(REPLACE "-" "_" id ${fault})
  e2e_test(apply_fault_${id}_cp932 apply-fault.sh ${fault} 932)
  set_tests_properties(e2e_apply_fault_${id}_cp932 PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

foreach(codepage 1252 932)
  e2e_test(apply_empty_field_cp${codepage} apply-empty-field.sh ${codepage})
endforeach()

e2e_test(apply_large_write_cp932 apply-large-write.sh 932)
# The session ends mid-patch.
e2e_test(apply_end_session_cp932 apply-end-session.sh 932)

# A payload damaged inside a packer-made installer, and the same package
# packed without the sums record.
e2e_test(apply_checksums_cp932 apply-checksums.sh 932)

# A patch of 2,000 files killed at one moment of its work, then the same and another
# installer on the folder it left.
foreach(moment staging swap-early swap-late cleanup)
  string(REPLACE "-" "_" id ${moment})
  e2e_test(apply_crash_${id}_cp932 apply-crash.sh ${moment} 932)
endforeach()

# A target of a patch of 200 files taken by another program while the targets are
# replaced.
foreach(variant before-swap after-link)
  string(REPLACE "-" "_" id ${variant})
  e2e_test(apply_lock_${id}_cp932 apply-lock.sh ${variant} 932)
endforeach()

# A forged journal and a link in place of a folder, planted in the product's
# folder by a user who may write it.
foreach(plant forged-journal forged-old linked-folder)
  string(REPLACE "-" "_" id ${plant})
  e2e_test(apply_planted_${id}_cp932 apply-planted.sh ${plant} 932)
endforeach()

# A journal the installer left when killed, made writable by every user or
# handed to another account, then as it was; the registry and everything
# beyond the product's folder unchanged throughout.
e2e_test(apply_trust_cp932 apply-trust.sh 932)

# DLLs named as every DLL the installer may load, beside it.
e2e_test(apply_planted_dlls_cp932 apply-planted-dlls.sh 932)

# A whole update made from two versions: folders added, a file and a folder
# dropped, the product's root above the shortcut's folder.
e2e_test(apply_update_cp932 apply-update.sh 932)
