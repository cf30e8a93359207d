# Read by ctest after the tests of EndToEndTests are listed. Where the run's
# scratch (TMPDIR) is on a tmpfs, which refuses O_DIRECT, TOVRA_DISK_TMPDIR
# names a folder on a real disk: these tests make their files there, so every
# kind of volume is still captured, restored and copied through O_DIRECT,
# with its alignment, on a real filesystem.
if(NOT "$ENV{TOVRA_DISK_TMPDIR}" STREQUAL "")
  foreach(test IN LISTS EndToEndTests_TESTS)
    if(test MATCHES "^(Kinds/RestoreAndCopyTable|Routes/ImagingRoute)\\."
       OR test MATCHES "^XfsImaging\\.CapturedCheckedAndRestoredWithItsUsedBlocks$")
      set_tests_properties("${test}" PROPERTIES ENVIRONMENT_MODIFICATION "TMPDIR=set:$ENV{TOVRA_DISK_TMPDIR}")
    endif()
  endforeach()
endif()
